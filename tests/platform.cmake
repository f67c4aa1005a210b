# The platform layer: the launcher badge, the file manager reveal, the installation.
sonquill_test(tst_platform LIBS app testkit_bus)
sonquill_test(tst_platformnobus LIBS app)
