# The media-information window over 100k selected rows: opening, following changes and
# removals, against a filter over a plain list.
sonquill_bench(mediainfo LIBS panels)
