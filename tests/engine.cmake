# The whole engine: output naming, the scheduler and the converter's arguments, the
# completion of each row, and one session over every kind of source into every format
# with the real ffmpeg.
sonquill_test(tst_outputnaming LIBS conversion testkit_queue)
sonquill_test(tst_scheduler LIBS conversion testkit_queue)
# The completion runs in parts, each within its time on a loaded machine: a row's end and its
# source, its output's length and flush, where the output goes, and what it holds.
sonquill_test(tst_completion LIBS conversion testkit_queue PARTS
  "sources:completeRow,sourceKept,sourceKeptForTheBatch,endOfSource"
  "flush:endOfLongOutput,madeFoldersOfFailedRow,sourceGoesAfterFlush,failedFlush,partialOutput,existingOutputSurvives"
  "outputs:removedWhileRenamed,wholeOutputOnly,outputFolderUnwritable,removedWhileConverting"
  "tags:tagsOfTheOutput,nothingToWrite,untaggedOutput,linkedNames,overwriteOneFileTwoNames")
# The file work of a row's start and finish from plain job values, without a queue.
sonquill_test(tst_rowfiles LIBS conversion)
# A finished row's file work off the queue's thread: a slow output folder through a seam, a stop,
# a removal or the queue's end meanwhile, a source replaced at its name, a converter killed.
sonquill_test(tst_rowfinishing LIBS conversion testkit_queue testkit_share PARTS
  "finishing:slowOutputFolder,sourceNamesAnotherFile,converterEndedBySignal,tagsLeaveTheAudioInPlace,roomWithoutTheRowsTags"
  "stalls:stalledStart,stalledOutputFolder,anotherRowsFileStalls,stalledSourceStops"
  "names:namesOfRowsStartedAtOnce,removedAsItStarts,rowsOfOneSourceFinishTogether")
sonquill_test(tst_enginesession LIBS conversion testkit_queue)
# A file's own text on the converter's console, and the names in a row's texts, through the
# queue with the real ffmpeg. One function reads a failing disk for a while: more time.
sonquill_test(tst_queueconsole LIBS conversion testkit_queue TIMEOUT 600)
# Every kind of source into every format that holds tags, with typed edits and without,
# read back with TagLib and ffprobe; one function of many conversions, given more time.
sonquill_test(tst_tagsources LIBS conversion testkit_queue TIMEOUT 600)
