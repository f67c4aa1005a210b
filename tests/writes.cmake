# Writes that fail: disks that fill as a row's tags or its converter write, on loop images of
# several file systems, and the record's notes on each of them.
sonquill_test(tst_writefaults LIBS conversion testkit_queue testkit_loop TIMEOUT 600)
# The ways a file is rewritten in place by a save, and what a save that fails leaves.
sonquill_test(tst_filerewrite LIBS files)
