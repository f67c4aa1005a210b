# The tag value: reading, ratings and pictures; writing into converted files.
sonquill_test(tst_mediafiletags LIBS media Qt6::Gui)
sonquill_test(tst_tagwriting LIBS media Qt6::Gui)
