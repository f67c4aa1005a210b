# The main window's batch control and status display, its list actions, adding files and
# its secondary windows: real widgets offscreen over the real queue, converters real and
# fake, a private session bus for the badge and the reveal, a loopback update server.
sonquill_test(tst_mainwindow_files LIBS app testkit_share)
sonquill_test(tst_mainwindow_session LIBS app testkit_bus)
sonquill_test(tst_mainwindow_windows LIBS app testkit_net)
