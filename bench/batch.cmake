# Adding 10,000 files to the batch list and extracting their information, against the bare
# probe, frame and tag cost; iTunes lookups with a library of 30,000 tracks.
sonquill_bench(batch LIBS conversion)
