# The main window and its exit dialogs: real widgets offscreen over the real queue, the
# preferences through real INI files, converters real and fake.
sonquill_test(tst_exitdialogs LIBS app testkit_queue)
sonquill_test(tst_mainwindow LIBS app)
sonquill_test(tst_mainwindow_close LIBS app)
