# The media-information window on real rows of the queue, offscreen.
sonquill_test(tst_mediainfoframe LIBS panels)
