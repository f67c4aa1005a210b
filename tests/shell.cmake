# The test kit itself and the small pieces of the shell.
sonquill_test(tst_testkit LIBS Qt6::Gui)
sonquill_test(tst_resources LIBS Qt6::Gui)
sonquill_test(tst_settingswidget LIBS app)
sonquill_test(tst_aboutframe LIBS app)
