// Load-time registration: who the plug-in is, how instances are made, and its preview image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/ffgl_records.h"
#include "kit/plugin_manager.h"

class CFFGLPlugin;

// Makes one effect object into *slot: 0, or 0xFFFFFFFF with *slot null.
using FactoryFn = FFResult (*)(CFFGLPlugin** slot);
using PluginHookFn = void (*)();

class PluginInfo {
  public:
    PluginInfo(FactoryFn factory, const char* identifier, const char* name, uint32_t apiMajor,
               uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor, uint32_t type,
               const char* description, const char* about, uint32_t extendedDataSize = 0,
               const void* extendedData = nullptr, PluginHookFn beforePrototype = nullptr,
               PluginHookFn afterPrototype = nullptr);
    ~PluginInfo();
    PluginInfo(const PluginInfo&) = delete;
    PluginInfo& operator=(const PluginInfo&) = delete;

    const ffgl::PluginInfoStruct* GetInfo() const { return &info; }
    const ffgl::PluginExtendedInfoStruct* GetExtendedInfo() const { return &extendedInfo; }
    FactoryFn GetFactory() const { return factory; }
    PluginHookFn BeforePrototypeHook() const { return beforePrototype; }
    PluginHookFn AfterPrototypeHook() const { return afterPrototype; }

  private:
    FactoryFn factory;
    PluginHookFn beforePrototype;
    PluginHookFn afterPrototype;
    std::string description;
    std::string about;
    ffgl::PluginInfoStruct info{};
    ffgl::PluginExtendedInfoStruct extendedInfo{};
};

class ThumbnailInfo {
  public:
    // Takes the words over and makes them exactly width x height long.
    ThumbnailInfo(uint32_t width, uint32_t height, std::vector<uint32_t> pixels);
    ~ThumbnailInfo();
    ThumbnailInfo(const ThumbnailInfo&) = delete;
    ThumbnailInfo& operator=(const ThumbnailInfo&) = delete;

    uint32_t Width() const { return width; }
    uint32_t Height() const { return height; }
    const std::vector<uint32_t>& Pixels() const { return pixels; }

  private:
    uint32_t width;
    uint32_t height;
    std::vector<uint32_t> pixels;
};

// The registration made at load, or null before it (or when it failed).
const PluginInfo* RegisteredPluginInfo();
const ThumbnailInfo* RegisteredThumbnailInfo();
