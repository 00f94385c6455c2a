#include "hearing/recogniser.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <mutex>
#include <stdexcept>

namespace tv::hearing {

namespace {
void silence_sphinx_log() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}
}  // namespace

bool model_installed(const std::filesystem::path &model_dir) {
  std::error_code ec;
  return std::filesystem::is_directory(model_dir / "en-us", ec) && std::filesystem::is_regular_file(model_dir / "en-us.lm.bin", ec) &&
         std::filesystem::is_regular_file(model_dir / "cmudict-en-us.dict", ec);
}

Recogniser::Recogniser(const std::filesystem::path &model_dir) {
  silence_sphinx_log();
  for (const char *part : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"})
    if (!std::filesystem::exists(model_dir / part))
      throw std::runtime_error("the speech model file " + (model_dir / part).string() +
                               " is missing (Debian package pocketsphinx-en-us)");
  std::string hmm = (model_dir / "en-us").string(), lm = (model_dir / "en-us.lm.bin").string(),
              dict = (model_dir / "cmudict-en-us.dict").string();
  cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                 dict.c_str(), "-logfn", "/dev/null", nullptr);
  if (!config) throw std::runtime_error("the speech recogniser's settings were refused");
  decoder_ = ps_init(config);
  cmd_ln_free_r(config);  // the decoder holds its own reference
  if (!decoder_) throw std::runtime_error("the speech recogniser could not load its model");
}

Recogniser::~Recogniser() {
  if (decoder_) ps_free(decoder_);
}

std::string Recogniser::recognise(std::span<const std::int16_t> samples) {
  // Under a tenth of a second there is nothing to hear, and the decoder complains about empty input.
  if (samples.size() < 1600) return {};
  if (ps_start_utt(decoder_) < 0) throw std::runtime_error("the speech recogniser could not start");
  ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, TRUE);
  ps_end_utt(decoder_);
  std::int32_t score = 0;
  const char *hyp = ps_get_hyp(decoder_, &score);
  return hyp ? std::string(hyp) : std::string();
}

Recogniser &Recogniser::for_this_thread() {
  thread_local std::unique_ptr<Recogniser> mine;
  if (!mine) mine = std::make_unique<Recogniser>();
  return *mine;
}

}  // namespace tv::hearing
