#pragma once
// A PipeWire of one's own (the sound server tests' and the desktop bench's): pipewire, its
// session manager WirePlumber and its PulseAudio service pipewire-pulse, run in a folder of their
// own (HOME, XDG_RUNTIME_DIR and XDG_CONFIG_HOME set to it) without a session bus. WirePlumber
// runs as it comes, less what needs a session bus, which it would leave for: its Bluetooth part
// (with logind), the flatpak portal's permissions and the sound cards' reservation. There are no
// devices to watch: the sinks are made with pw-cli (kNullSinkProperties).

namespace private_pipewire {

// $XDG_CONFIG_HOME/wireplumber/wireplumber.conf
constexpr const char *kWirePlumberConf =
    "context.properties = { log.level = 2 wireplumber.script-engine = lua-scripting }\n"
    "context.spa-libs = { audio.convert.* = audioconvert/libspa-audioconvert support.* = "
    "support/libspa-support }\n"
    "context.modules = [\n"
    "  { name = libpipewire-module-protocol-native }\n  { name = libpipewire-module-client-node }\n"
    "  { name = libpipewire-module-client-device }\n  { name = libpipewire-module-adapter }\n"
    "  { name = libpipewire-module-metadata }\n  { name = libpipewire-module-session-manager }\n]\n"
    "wireplumber.components = [\n"
    "  { name = libwireplumber-module-lua-scripting, type = module }\n"
    "  { name = main.lua, type = config/lua }\n  { name = policy.lua, type = config/lua }\n]\n";

// $XDG_CONFIG_HOME/wireplumber/main.lua.d/51-private.lua
constexpr const char *kWirePlumberLua = "default_access.properties[\"enable-flatpak-portal\"] = false\n"
                                        "alsa_monitor.properties[\"alsa.reserve\"] = false\n";

// `pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=NAME ... }'`:
// the properties after the name, a null sink mixing 32-bit float stereo at 48 kHz.
constexpr const char *kNullSinkProperties = " media.class=Audio/Sink audio.position=[FL FR] audio.format=F32 "
                                            "audio.rate=48000 object.linger=true monitor.channel-volumes=true }";

}
