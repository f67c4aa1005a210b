# The add-folder and drop windows with their scanners, and the output-folder chooser.
sonquill_test(tst_folderscanner LIBS panels)
sonquill_test(tst_addfolderframe LIBS panels testkit_share)
sonquill_test(tst_adddropframe LIBS panels)
sonquill_test(tst_outputfolderframe LIBS panels testkit_share)
