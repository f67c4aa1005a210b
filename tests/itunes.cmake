# The iTunes rating lookup.
sonquill_test(tst_itunes LIBS conversion testkit_share)
