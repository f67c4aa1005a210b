# The background extraction, the picture label and the batch list model.
sonquill_test(tst_mediainfoextractor LIBS media Qt6::Gui)
sonquill_test(tst_mediaimage LIBS panels)
sonquill_test(tst_qpreparedmodel LIBS conversion testkit_share)
