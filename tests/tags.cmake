# The tag value: reading, ratings and pictures; writing into converted files, through the
# stream of our own.
sonquill_test(tst_mediafiletags LIBS media Qt6::Gui)
sonquill_test(tst_tagwriting LIBS media Qt6::Gui)
sonquill_test(tst_tagstream LIBS media)
