// The standalone wrapper's audio device, for the transport strip. Only this file knows the wrapper.
#include "ui/TransportStrip.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

TransportStrip::Device TransportStrip::wrapperDevice()
{
    Device device;
    device.outputOpen = [] {
        auto* holder = juce::StandalonePluginHolder::getInstance();
        if (holder == nullptr)
            return true; // no wrapper, nothing to say
        auto* current = holder->deviceManager.getCurrentAudioDevice();
        return current != nullptr && current->isOpen() && current->getActiveOutputChannels().countNumberOfSetBits() > 0;
    };
    device.openSettings = [] {
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            holder->showAudioSettingsDialog();
    };
    device.isJack = [] {
        auto* holder = juce::StandalonePluginHolder::getInstance();
        return holder != nullptr && holder->deviceManager.getCurrentAudioDeviceType() == "JACK";
    };
    return device;
}
