# Media probing and picture extraction.
sonquill_test(tst_mediafileinfo LIBS media)
sonquill_test(tst_frameextractor LIBS media)
sonquill_test(tst_mediabadinput LIBS media)
sonquill_test(tst_mediaconcurrency LIBS media testkit_share)
