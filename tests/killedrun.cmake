# Runs killed midway: their converters die with them, and the files of our own they left go
# when a later batch writes into that folder, or at the next start. The runs are batchchild processes, the engine
# in a program of its own beside the tests.
add_executable(batchchild support/batchchild.cpp)
target_link_libraries(batchchild PRIVATE testkit conversion)
set_target_properties(batchchild PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SONQUILL_TEST_BIN})
sonquill_test(tst_killedrun LIBS conversion testkit_queue)
add_dependencies(tst_killedrun batchchild)
# The same runs, then a start of the program with no batch into their folders.
sonquill_test(tst_startupsweep LIBS app)
add_dependencies(tst_startupsweep batchchild)
# The sweeps on shares that stop answering, NFS-like locks, sticks taken out or read-only, and
# a data folder that cannot take the records.
sonquill_test(tst_deadrunsweep LIBS conversion testkit_queue testkit_share)
add_dependencies(tst_deadrunsweep batchchild)
# The record's lines and our own names, from a table.
sonquill_test(tst_recordcodec LIBS files)
# Work on threads of its own: its count, its bounded wait, its results and its captures.
sonquill_test(tst_detachedwork LIBS conversion)
