/*
 * Turns a loaded panel into what a recording keeps of it. PanelText writes the panel's windows and
 * gauges back as panel.cfg text. HashModules hashes each module file the panel names with
 * OpenSSL's SHA-256, looking in the module folder with the loader's file suffix.
 */
#include "host/records/flight_files.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "host/loading/module_loader.h"

namespace host {

// Every window title goes under [Window Titles] first, then each window gets a section of its own,
// both in the panel's window order.
std::string PanelText(const PanelConfig& panel) {
  std::string text = "[Window Titles]\n";
  for (const PanelWindow& w : panel.windows) text += w.section + "=" + w.title + "\n";
  for (const PanelWindow& w : panel.windows) {
    text +=
        "\n[" + w.section + "]\nsize_mm=" + std::to_string(w.width) + "," + std::to_string(w.height) + "\n";
    int n = 0;
    for (const PanelGauge& g : w.gauges) {
      char key[24];
      // Keys count gauges from zero within each window, with at least two digits: the third gauge
      // of a window is gauge02.
      std::snprintf(key, sizeof key, "gauge%02d", n++);
      text += std::string(key) + "=" + g.module + "!" + g.gauge + ", " + std::to_string(g.x) + "," +
              std::to_string(g.y) + "," + std::to_string(g.width);
      // A height of zero or less is left out, so x 10, y 20, width 30, height 0 on module m, gauge
      // g gives "m!g, 10,20,30".
      if (g.height > 0) text += "," + std::to_string(g.height);
      text += "\n";
    }
  }
  return text;
}

namespace {

ModuleHash Hash(const std::string& module, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot read the module file");
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  ModuleHash h{module, module + ModuleFileSuffix(), "", 0};
  char buffer[1 << 16];
  // Reads in 64 KiB blocks until the stream fails; gcount still counts the last, short read, and
  // bytes adds up every byte hashed.
  while (in) {
    in.read(buffer, sizeof buffer);
    EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(in.gcount()));
    h.bytes += in.gcount();
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < size; ++i) {
    h.sha256 += kHex[digest[i] >> 4];
    h.sha256 += kHex[digest[i] & 15];
  }
  return h;
}

}  // namespace

std::vector<ModuleHash> HashModules(const PanelConfig& panel, const std::string& modules_dir,
                                    bool skip_unreadable) {
  std::vector<ModuleHash> out;
  for (const PanelWindow& w : panel.windows)
    for (const PanelGauge& g : w.gauges) {
      if (std::any_of(out.begin(), out.end(), [&](const ModuleHash& h) { return h.module == g.module; }))
        continue;
      try {
        out.push_back(Hash(g.module, modules_dir + "/" + g.module + ModuleFileSuffix()));
      } catch (const std::runtime_error&) {
        if (!skip_unreadable) throw;
      }
    }
  return out;
}

}  // namespace host
