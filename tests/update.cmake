# The update window: the check, the download and the installation.
sonquill_test(tst_checkupdate LIBS app testkit_net)
sonquill_test(tst_updateinstall LIBS app testkit_net testkit_archive)
# The updater behind the window, headless.
sonquill_test(tst_updatechecker LIBS app testkit_net)
# Release archives read and unpacked, member by member.
sonquill_test(tst_releasearchive LIBS app testkit_archive)
# An installation killed between its renames or traced, in a process of its own.
sonquill_test(tst_updatedurable LIBS app testkit_net testkit_archive testkit_share)
