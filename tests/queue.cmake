# The conversion queue: its rows, states, sessions and counters with tasks driven by hand,
# a session of fake converters, and a real conversion through a row.
set(SONQUILL_QUEUE_KIT support/queuekit.cpp support/queuekit.h)
sonquill_test(tst_statusmodel LIBS conversion
  SOURCES tst_statusmodel.cpp ${SONQUILL_QUEUE_KIT})
sonquill_test(tst_statusmodel_conversion LIBS conversion
  SOURCES tst_statusmodel_conversion.cpp ${SONQUILL_QUEUE_KIT})
