// Writes the request lines of transcripts into a folder as fuzzing seeds: one file per request
// line (line-N), and each transcript's whole input as one more (session-NAME), for the loop.
// usage: transcript_seeds DIR TRANSCRIPT...
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "frame/testing/process_harness.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: transcript_seeds DIR TRANSCRIPT...\n");
    return 2;
  }
  const std::string folder = argv[1];
  int count = 0;
  try {
    for (int i = 2; i < argc; ++i) {
      const std::string path = argv[i];
      const frame_testing::Transcript transcript = frame_testing::read_transcript(path);
      for (const frame_testing::TranscriptStep& step : transcript.steps) {
        std::ofstream(folder + "/line-" + std::to_string(++count), std::ios::binary)
            << step.request;
      }
      const std::string name = path.substr(path.find_last_of('/') + 1);
      std::ofstream(folder + "/session-" + name, std::ios::binary) << transcript.input;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "transcript_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
