# The whole engine: output naming, the scheduler and the converter's arguments, the
# completion of each row, and one session over every kind of source into every format
# with the real ffmpeg.
set(SONQUILL_ENGINE_KIT support/queuekit.cpp support/queuekit.h)
sonquill_test(tst_outputnaming LIBS conversion
  SOURCES tst_outputnaming.cpp ${SONQUILL_ENGINE_KIT})
sonquill_test(tst_scheduler LIBS conversion
  SOURCES tst_scheduler.cpp ${SONQUILL_ENGINE_KIT})
sonquill_test(tst_completion LIBS conversion
  SOURCES tst_completion.cpp ${SONQUILL_ENGINE_KIT})
sonquill_test(tst_enginesession LIBS conversion
  SOURCES tst_enginesession.cpp ${SONQUILL_ENGINE_KIT})
