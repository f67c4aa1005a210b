# In-process probing against one ffprobe per file, and pictures per second.
sonquill_bench(probe LIBS media)
