# The converter task: against a fake converter, and against the real ffmpeg.
sonquill_test(tst_conversiontask LIBS conversion testkit_task)
sonquill_test(tst_conversiontask_ffmpeg LIBS conversion testkit_task testkit_share)
