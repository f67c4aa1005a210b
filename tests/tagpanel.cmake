# The tag panel on real widgets over the real queue and files made by ffmpeg.
sonquill_test(tst_tagminiframe LIBS panels)
