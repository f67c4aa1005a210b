# A 20-row batch with and without 10,000 records of dead runs that name absent folders.
sonquill_bench(sweep LIBS conversion)
