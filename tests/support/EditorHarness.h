// A processor with its editor open in a chosen language, for tests of the window.
#pragma once

#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"
#include "ui/Sprak.h"

#include <gtest/gtest.h>

#include <memory>

namespace flis_test
{

struct EditorFixture : ::testing::Test
{
    std::unique_ptr<fl::FlisProcessor> processor = std::make_unique<fl::FlisProcessor>();
    std::unique_ptr<FlisEditor> editor;

    void open (bool english)
    {
        editor = std::make_unique<FlisEditor> (*processor);
        sprak::laddat() = true;
        sprak::lage() = english;
        editor->byggPanel();
    }

    void TearDown() override
    {
        editor.reset();
        sprak::lage() = false;
    }

    FlisContent& panel() { return *editor->panel(); }
};

} // namespace flis_test
