# Converting 32 one-minute WAV files to MP3 through the queue at the process limit, against
# xargs -P running the same ffmpeg commands.
sonquill_bench(convert LIBS conversion)
