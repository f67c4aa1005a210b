# The conversion queue: its rows, states, sessions and counters with tasks driven by hand,
# a session of fake converters, and a real conversion through a row.
sonquill_test(tst_statusmodel LIBS conversion testkit_queue)
sonquill_test(tst_statusmodel_conversion LIBS conversion testkit_queue)
# Output names and the converter's arguments from plain inputs, without a queue.
sonquill_test(tst_outputpath LIBS conversion)
sonquill_test(tst_converterargs LIBS conversion)
# Whether an output holds all of its source, from plain lengths.
sonquill_test(tst_endcheck LIBS conversion)
