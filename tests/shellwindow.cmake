# The main window and its exit dialogs: real widgets offscreen over the real queue, the
# preferences through real INI files, converters real and fake.
sonquill_test(tst_exitdialogs LIBS app testkit_queue)
sonquill_test(tst_mainwindow LIBS app testkit_share)
sonquill_test(tst_mainwindow_close LIBS app)
# The main window over a share that stopped answering, in a program of its own whose end the
# test times (support/windowchild.cpp).
add_executable(windowchild support/windowchild.cpp)
target_link_libraries(windowchild PRIVATE testkit testkit_share app)
set_target_properties(windowchild PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${SONQUILL_TEST_BIN})
sonquill_test(tst_stalledwindow LIBS testkit_share)
add_dependencies(tst_stalledwindow windowchild)
