# The tag panel over 10,000 selected rows: extraction, select all, Apply and the switch.
sonquill_bench(tagpanel LIBS panels)
