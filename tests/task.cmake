# The converter task: against a fake converter, and against the real ffmpeg.
sonquill_test(tst_conversiontask LIBS conversion testkit_task)
# The real ffmpeg runs in parts, each within its time on a loaded machine: runs, stops and
# pauses; texts ffmpeg echoes; a file's own text in its description.
sonquill_test(tst_conversiontask_ffmpeg LIBS conversion testkit_task testkit_share TIMEOUT 600 PARTS
  "runs:longConversionRisesToComplete,shortConversions,stopLongConversion,pauseAndResume,stopWhilePaused,shareGoneAsItStarts,missingConverter"
  "echoes:echoedText,pictureTypeEchoed"
  "description:fileTextInDescription,failureAfterDescription")
