// mod_jars.h - small mod jars for the end-to-end tests, each with a class file before its
// descriptor as real jars have.
#pragma once

#include <string>

#include "testing/test_util.h"

inline std::string fabricJson(const std::string& name, const std::string& version,
                              const std::string& id = "x") {
  return R"({"schemaVersion": 1, "id": ")" + id + R"(", "name": ")" + name + R"(", "version": ")" +
         version + R"("})";
}

inline std::string quiltJson(const std::string& name, const std::string& version) {
  return R"({"quilt_loader": {"id": "x", "version": ")" + version + R"(", "metadata": {"name": ")" +
         name + R"("}}})";
}

// Writes a jar at `path` holding `descriptorName` with `descriptor`, and first a
// META-INF/MANIFEST.MF with `manifest` unless it is empty; returns the jar's bytes.
inline std::string writeJar(const std::string& path, const std::string& descriptorName,
                            const std::string& descriptor, const std::string& manifest = "") {
  JarBuilder jar;
  if (!manifest.empty()) jar.deflated("META-INF/MANIFEST.MF", manifest);
  jar.deflated("net/example/Main.class", "class Main { /* " + path + " */ }");
  if (!descriptorName.empty()) jar.deflated(descriptorName, descriptor);
  jar.writeTo(path);
  return jar.bytes();
}

inline std::string fabricJar(const std::string& path, const std::string& name,
                             const std::string& version, const std::string& id = "x") {
  return writeJar(path, "fabric.mod.json", fabricJson(name, version, id));
}

inline std::string quiltJar(const std::string& path, const std::string& name,
                            const std::string& version) {
  return writeJar(path, "quilt.mod.json", quiltJson(name, version));
}
