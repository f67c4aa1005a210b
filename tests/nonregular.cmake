# Sources that are not regular files: the background extraction and the queue with the real
# ffmpeg.
sonquill_test(tst_nonregularsource LIBS conversion)
