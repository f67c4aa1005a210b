# Time per file of the iTunes rating lookup, cached and uncached.
sonquill_bench(itunes LIBS conversion)
