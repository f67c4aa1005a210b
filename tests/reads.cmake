# Reads that fail: a FUSE folder whose reads fail past an offset, under the tags, the lengths
# and the iTunes library a row relies on.
sonquill_test(tst_readfaults LIBS conversion testkit_queue testkit_share)
