# The tag value: reading, ratings and pictures; writing into converted files, through the
# stream of our own.
sonquill_test(tst_mediafiletags LIBS media Qt6::Gui)
# The writing runs in parts, each within its time on a loaded machine: typed and cleared
# fields, edits into every kind, pictures, and where the tags go in the file.
sonquill_test(tst_tagwriting LIBS media Qt6::Gui TIMEOUT 600 PARTS
  "fields:typedNumbersWrittenOrLeftOut,clearedAndUntouchedFields"
  "edits:editedRowIntoEveryKind,nonAsciiThroughEveryKind,ratingAcrossKinds,namesAsLongAsTheyGo"
  "pictures:picturesAcrossKinds,sameKindReplacesConvertersPictures,coversKeepTheirBytes,picturesOfOneDescription"
  "layout:id3v23FramesKeepTheirSize,flacTagsPastTheirBlock,roomFieldsFilledInPlace,outputsThatCannotBeWritten,otherKindsTagLibOpens")
sonquill_test(tst_tagstream LIBS media)
