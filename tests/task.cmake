# The converter task: against a fake converter, and against the real ffmpeg.
set(SONQUILL_TASK_RECORDER support/taskrecorder.cpp support/taskrecorder.h)
sonquill_test(tst_conversiontask LIBS conversion
  SOURCES tst_conversiontask.cpp ${SONQUILL_TASK_RECORDER})
sonquill_test(tst_conversiontask_ffmpeg LIBS conversion
  SOURCES tst_conversiontask_ffmpeg.cpp ${SONQUILL_TASK_RECORDER})
