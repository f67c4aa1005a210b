# Folder scans of 100k files, and how fast a stopped scan ends.
sonquill_bench(folders LIBS panels)
