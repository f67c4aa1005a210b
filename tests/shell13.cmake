# The main window and its exit dialogs: real widgets offscreen over the real queue, the
# preferences through real INI files, converters real and fake.
set(SONQUILL_SHELL13_KIT support/queuekit.cpp support/queuekit.h)
sonquill_test(tst_exitdialogs LIBS app SOURCES tst_exitdialogs.cpp ${SONQUILL_SHELL13_KIT})
sonquill_test(tst_mainwindow LIBS app)
sonquill_test(tst_mainwindow_close LIBS app)
