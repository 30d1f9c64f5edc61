// The language layer: the word list, the language decision, tr, the tree walk, the switch and its button.
#include "ui/Sprak.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace
{

// Reads the bytes as UTF-8 so that Swedish literals compare equal to the texts the word list
// holds.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Every test starts undecided, with no settings file and no locale variables, and leaves things as it found them.
class Sprak : public ::testing::Test
{
protected:
    // XDG_CONFIG_HOME is the last entry: it is saved and restored but not cleared by SetUp, so the
    // settings file location follows the environment unless a test sets it.
    static constexpr std::array<const char*, 5> kVariables { "LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE",
                                                             "XDG_CONFIG_HOME" };

    void SetUp() override
    {
        // Both flags are process-wide state returned by reference; they are saved here and written
        // back in TearDown so one test's language cannot leak into the next.
        savedFlags = { sprak::laddat(), sprak::lage() };
        for (size_t i = 0; i < kVariables.size(); ++i)
        {
            const char* value = std::getenv (kVariables[i]);
            savedEnv[i] = value != nullptr ? std::optional<std::string> (value) : std::nullopt;
            // Clears the four locale variables so that only what a test sets decides the system
            // language.
            if (i + 1 < kVariables.size())
                unsetenv (kVariables[i]);
        }
        // Removes any saved choice so that deciding starts from the system language.
        settingsFile().deleteFile();
        // Starts undecided; tr and the tree walk pass text through until the flag is true.
        sprak::laddat() = false;
    }

    void TearDown() override
    {
        // The file is deleted before the environment is restored, while settingsFile() still
        // resolves to the path this test used.
        settingsFile().deleteFile();
        for (size_t i = 0; i < kVariables.size(); ++i)
        {
            // Variables that had no value at the start are unset again rather than set to an empty
            // string, since an empty LC_ALL is treated as unset and an empty XDG_CONFIG_HOME falls
            // back.
            if (savedEnv[i])
                setenv (kVariables[i], savedEnv[i]->c_str(), 1);
            else
                unsetenv (kVariables[i]);
        }
        sprak::laddat() = savedFlags.first;
        sprak::lage() = savedFlags.second;
    }

    // Resolves the path at call time, so it follows any XDG_CONFIG_HOME a test has just set.
    static juce::File settingsFile() { return sprak::installningar().getDefaultFile(); }

    // Sets LANG alone; with the other locale variables cleared in SetUp, it decides the system
    // language.
    static void systemLanguage (const char* lang) { setenv ("LANG", lang, 1); }

    // Writes the "sprak" key and saves it at once rather than after the save delay; a failing
    // ASSERT here ends only this helper, not the calling test.
    static void save (const juce::String& value)
    {
        juce::PropertiesFile settings (sprak::installningar());
        settings.setValue ("sprak", value);
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    // "(none)" is returned when no language key has been saved.
    static juce::String saved() { return juce::PropertiesFile (sprak::installningar()).getValue ("sprak", "(none)"); }

    // English takes effect only with both flags true: the passthrough test below shows that lage()
    // alone changes nothing while undecided.
    static void english()
    {
        sprak::laddat() = true;
        sprak::lage() = true;
    }

private:
    std::pair<bool, bool> savedFlags;
    // Sized from kVariables, one optional per variable, empty where the variable was unset.
    std::array<std::optional<std::string>, kVariables.size()> savedEnv;
};

// ---------------------------------------------------------------------------------------------------------------------
// The word list

TEST_F (Sprak, WordListHas143PairsWithUniqueNonEmptyKeys)
{
    std::set<std::string> keys;
    // kOrdlista is a flat array of alternating key and value, so pair i sits at indices 2i and 2i
    // + 1.
    for (int i = 0; i < sprak::kPar; ++i)
    {
        const char* key = sprak::kOrdlista[2 * i];
        const char* value = sprak::kOrdlista[2 * i + 1];
        ASSERT_NE (key, nullptr) << "pair " << i;
        ASSERT_NE (value, nullptr) << "pair " << i;
        EXPECT_NE (std::string (key), "") << "pair " << i;
        EXPECT_NE (std::string (value), "") << "pair " << i;
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (key, 10000)) << key;
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (value, 10000)) << value;
        // insert reports false for a key already seen, which names the duplicate.
        EXPECT_TRUE (keys.insert (key).second) << "duplicate key: " << key;
    }
    EXPECT_EQ (sprak::kPar, 143);
    EXPECT_EQ (keys.size(), 143u);
    // The map's size equals the pair count, so no pair was lost when the map was built from the
    // array.
    EXPECT_EQ (sprak::karta().size(), 143u);
}

TEST_F (Sprak, WordListHoldsTheInterfaceTexts)
{
    // Every row of the interface's own texts, and a sample of the tooltips and help texts.
    // clang-format off
    const std::vector<std::pair<const char*, const char*>> rows {
        { "KLICK", "CLICK" }, { "TON", "TONE" }, { "BRUS", "NOISE" }, { "RÖST", "VOICE" }, { "SPÖKE", "GHOST" },
        { "BAS", "BASS" }, { "LUFT", "AIR" },

        { "MOLL", "MINOR" }, { "DORISK", "DORIAN" }, { "FRYGISK", "PHRYGIAN" }, { "MOLLPENTA", "MINOR PENTA" },
        { "KVINT", "FIFTH" }, { "909 RAK", "909 STRAIGHT" }, { "SLAPP SAMPLER", "LOOSE SAMPLER" },
        { "BERUSAD GUNG", "DRUNK SWAY" }, { "MIKROHUS", "MICRO HOUSE" }, { "EGEN", "CUSTOM" },
        { "4 TAKTER", "4 BARS" }, { "8 TAKTER", "8 BARS" }, { "16 TAKTER", "16 BARS" }, { "32 TAKTER", "32 BARS" },
        { "AV", "OFF" }, { "NY", "NEW" }, { "MJUK 12", "SOFT 12" }, { "GRUS 12", "GRIT 12" }, { "VARM", "WARM" },
        { "EGET", "CUSTOM" }, { "BÅDA", "BOTH" },

        { "NÄSTA", "NEXT" }, { "TILLBAKA", "BACK" }, { "SLUMPA ALLT", "RANDOMIZE ALL" }, { "ÅNGRA", "UNDO" },
        { "EGEN…", "CUSTOM…" }, { "SVÄNG", "GROOVE" }, { "BÅGE", "ARC" }, { "GLID", "GLIDE" }, { "SKIVA", "VINYL" },
        { "BAND", "TAPE" }, { "UT", "OUT" }, { "BÅGENS LÄNGD", "ARC LENGTH" }, { "ETTAN", "THE ONE" },
        { "ÅLDER", "AGE" }, { "TAKT", "BAR" }, { "STOPP", "STOP" }, { "Välj ett trumloop", "Choose a drum loop" },

        { "Öppna verkstaden för", "Open the workshop for" }, { "NIVÅ", "LEVEL" }, { "LÄNGD", "LENGTH" },
        { "TYST", "MUTE" }, { "TÄTHET", "DENSITY" }, { "FÄRG", "COLOUR" }, { "FRYS", "FREEZE" },
        { "Slumpa ", "Randomize " }, { "steg", "steps" }, { "· ljusare", "· brighter" }, { "· mörkare", "· darker" },
        { "vilar (Bågen)", "resting (the Arc)" },

        { "VERKSTAD  ·  ", "WORKSHOP  ·  " }, { "STEG", "STEPS" }, { "DRIV", "DRIVE" }, { "BAKLÄNGES", "REVERSE" },
        { "SPRIDNING", "SPREAD" }, { "LÅDA", "DRAWER" }, { "STÄNG", "CLOSE" },

        { "LADDA LJUD…", "LOAD SOUNDS…" }, { "FABRIK", "FACTORY" }, { "RENSA", "CLEAR" },
        { "HÄMTA KOLVEN", "GET KOLVEN" }, { "KANAL", "CHANNEL" }, { "LÅDOR", "DRAWERS" },
        { "SPÖKETS KÄLLA · KRETSEN", "GHOST SOURCE · KRETSEN" }, { "hackar…", "chopping…" }, { "filer", "files" },
        { "Välj ljudfiler eller mappar", "Choose audio files or folders" },

        { "GULD", "GOLD" }, { "Spår ", "Track " }, { "Sparad:", "Saved:" }, { "alltid på · senaste", "always on · last" },
        { "min · markera och dra ut", "min · select and drag out" }, { " takter", " bars" },
        { "Återkallat bokmärke", "Recalled bookmark" }, { "ÅTERKALLA", "RECALL" }, { "DRA UT WAV", "DRAG OUT WAV" },
        { "DRA UT MIDI", "DRAG OUT MIDI" },
        { "Dra ut markeringen till Bitwig som wav. Klick = spara i Musik/Brusverk.",
          "Drag the selection into your DAW as wav. Click = save in Music/Brusverk." },
        { "Dra ut markeringen som MIDI, ett spår per FLIS-spår.",
          "Drag the selection out as MIDI, one track per FLIS track." },
        { "Sätt ett bokmärke här och nu. Mönstret sparas också.",
          "Set a bookmark here and now. The pattern is saved too." },
        { "Spela vidare från bokmärket i markeringen.", "Play on from the bookmark in the selection." },

        { "Fyrkant", "Square" },

        { "Byggt i ett båtvarv.", "Built in a boatyard." }, { "Klicka för att stänga", "Click to close" },
        { "svarven i Gjuteriet", "the lathe in the Gjuteriet" },

        { "Skala för TON och BAS.", "Scale for TONE and BASS." },
        { "Utnivå. Golvgarantin håller toppen under -0,3 dBFS.",
          "Output level. The floor guarantee keeps the peaks below -0.3 dBFS." },
        { "Tillbaka till hur det var före senaste slumpen eller presetet.",
          "Back to how it was before the last randomize or preset." },
        { ": nya inställningar inom gränser som passar spåret, och ett nytt mönster.",
          ": new settings within limits that suit the track, and a new pattern." },
        { "Tysta kicken. Den muteras aldrig av sig själv: den är ankaret.",
          "Mute the kick. It is never muted by itself: it is the anchor." },
        { "Kicken är ankaret: maskinen tystar den aldrig av sig själv, och den ligger alltid i fas med basen. Allt under 120 Hz blir mono.",
          "The kick is the anchor: the machine never mutes it by itself, and it always stays in phase with the bass. "
          "Everything below 120 Hz becomes mono." },
        { "Läs in KOLVENs senast sparade ljud som spöken (om KRETSEN inte når fram direkt).",
          "Read KOLVEN's last saved sound as ghosts (if KRETSEN cannot reach it directly)." },
        { "Var spöket hämtar sina flis: ditt eget utljud, KOLVEN via KRETSEN, eller båda.",
          "Where the ghost gets its chips: your own output, KOLVEN via KRETSEN, or both." },
    };
    // clang-format on
    ASSERT_EQ (rows.size(), 92u + 8u);

    // Looks each Swedish key up in the map and compares the English value exactly; a missing key
    // stops the test at the first gap.
    const auto& table = sprak::karta();
    for (const auto& [swedish, englishText] : rows)
    {
        const auto found = table.find (swedish);
        ASSERT_NE (found, table.end()) << "missing key: \"" << swedish << "\"";
        EXPECT_STREQ (found->second, englishText) << swedish;
    }

    // Identical in both languages, so not keys.
    for (const char* same : { "KICK", "TICK", "RADIO", "GLOBAL", "AUTO", "909 SHUFFLE", "PRESET", "FLIS" })
        EXPECT_EQ (table.count (same), 0u) << same;
}

TEST_F (Sprak, StoryParagraphsCloseTheList)
{
    // The last three pairs tell the story; the third says what the instrument is.
    const auto key = [] (int pair) { return utf8 (sprak::kOrdlista[2 * pair]); };
    const auto value = [] (int pair) { return utf8 (sprak::kOrdlista[2 * pair + 1]); };
    // The last pair's index, which holds the third story paragraph.
    const int third = sprak::kPar - 1;
    EXPECT_TRUE (key (third).startsWith ("FLIS ")) << key (third);
    EXPECT_TRUE (value (third).startsWith ("FLIS ")) << value (third);
    EXPECT_TRUE (value (third).contains ("minimal techno"));
    // Each of the three story values must be longer than 80 characters.
    for (int pair = third - 2; pair <= third; ++pair)
        EXPECT_GT (value (pair).length(), 80) << pair;
}

// ---------------------------------------------------------------------------------------------------------------------
// The language of the system and the saved choice

TEST_F (Sprak, SystemLanguageFromTheLocaleVariables)
{
    struct Case
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        bool swedish;
    };
    const Case cases[] {
        { "sv_SE.UTF-8", nullptr, nullptr, nullptr, true },
        { nullptr, "SV_fi", "en_US.UTF-8", nullptr, true }, // any case; LC_MESSAGES before LANG
        { "", nullptr, "sv_SE", nullptr, true },            // an empty variable counts as unset
        { "en_GB.UTF-8", "sv_SE", "sv_SE", "sv", false },   // LC_ALL wins
        { nullptr, "de_DE", "sv_SE", nullptr, false },
        { nullptr, nullptr, "en_US.UTF-8", "sv", false }, // LANGUAGE only when no locale is set
        { nullptr, nullptr, nullptr, "sv:en", true },
        { nullptr, nullptr, nullptr, "en_GB:sv", false }, // only its first entry counts
        { nullptr, nullptr, "C", "sv", false },           // the C locale has no language of its own
        { nullptr, nullptr, "POSIX", nullptr, false },
        { nullptr, nullptr, nullptr, nullptr, false },
        { nullptr, nullptr, "s", nullptr, false },
    };
    for (const auto& c : cases)
    {
        // All four variables are set or unset for each case, so nothing left from the previous
        // case leaks into it.
        const std::array<std::pair<const char*, const char*>, 4> vars {
            { { "LC_ALL", c.lcAll }, { "LC_MESSAGES", c.lcMessages }, { "LANG", c.lang }, { "LANGUAGE", c.language } }
        };
        std::string description;
        for (const auto& [name, value] : vars)
        {
            if (value != nullptr)
            {
                setenv (name, value, 1);
                description += std::string (name) + "=\"" + value + "\" ";
            }
            else
            {
                unsetenv (name);
            }
        }
        // In the second case LC_MESSAGES "SV_fi" wins over LANG "en_US.UTF-8", because it is read
        // first and the language part is compared without regard to case.
        EXPECT_EQ (sprak::svenskDator(), c.swedish) << description;
    }
}

TEST_F (Sprak, SettingsFileLivesInTheXdgConfigFolder)
{
    const auto options = sprak::installningar();
    // The stored options: one per-user XML file, saved 3000 ms after a change unless saved
    // explicitly.
    EXPECT_EQ (options.applicationName, "GJUTERIET");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);

    const juce::File home (juce::String (std::getenv ("HOME")));
    const auto tempConfig = home.getChildFile ("elsewhere");
    // An absolute XDG_CONFIG_HOME puts the file in the application's subfolder under it.
    setenv ("XDG_CONFIG_HOME", tempConfig.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (settingsFile(), tempConfig.getChildFile ("Brusverk/GJUTERIET.settings"));

    // An empty or a relative value is not usable, and the file falls back to .config under HOME,
    // the same as when the variable is unset.
    for (const char* unusable : { "", "relative/config" })
    {
        setenv ("XDG_CONFIG_HOME", unusable, 1);
        EXPECT_EQ (settingsFile(), home.getChildFile (".config/Brusverk/GJUTERIET.settings")) << unusable;
    }
    unsetenv ("XDG_CONFIG_HOME");
    EXPECT_EQ (settingsFile(), home.getChildFile (".config/Brusverk/GJUTERIET.settings"));
}

TEST_F (Sprak, FirstRunFollowsTheSystem)
{
    systemLanguage ("sv_SE.UTF-8");
    // Deciding marks the language as decided and sets lage() to false for a Swedish system and
    // true for any other.
    sprak::bestam();
    EXPECT_TRUE (sprak::laddat());
    EXPECT_FALSE (sprak::lage());

    // Clears the decided flag before deciding again for an English system.
    sprak::laddat() = false;
    systemLanguage ("en_US.UTF-8");
    sprak::bestam();
    EXPECT_TRUE (sprak::laddat());
    EXPECT_TRUE (sprak::lage());

    // Deciding only reads: it writes no settings file.
    EXPECT_FALSE (settingsFile().exists()) << "deciding never writes the settings file";
}

TEST_F (Sprak, SavedChoiceWinsOverTheSystem)
{
    struct Case
    {
        const char* saved;
        const char* system;
        bool english;
    };
    const Case cases[] {
        { "en", "sv_SE.UTF-8", true },
        { "sv", "en_US.UTF-8", false },
        { "EN", "en_US.UTF-8", false }, // only "en" exactly means English
        { "engelska", "en_US.UTF-8", false },
        { "", "en_US.UTF-8", true }, // an empty value is no choice
        { "", "sv_SE.UTF-8", false },
    };
    for (const auto& c : cases)
    {
        // Each case overwrites the same saved key, and the system language is set after it.
        save (c.saved);
        systemLanguage (c.system);
        sprak::laddat() = false;
        // lage() is set to the opposite of the expected result, so the check fails unless bestam
        // writes it.
        sprak::lage() = ! c.english;
        sprak::bestam();
        EXPECT_TRUE (sprak::laddat());
        // Only the exact value "en" chooses English and "sv" chooses Swedish; "EN" and "engelska"
        // give Swedish even on an English system, and an empty value follows the system.
        EXPECT_EQ (sprak::lage(), c.english) << "saved \"" << c.saved << "\", system " << c.system;
    }
}

TEST_F (Sprak, OtherKeysOfTheSettingsFileSurviveASwitch)
{
    {
        juce::PropertiesFile settings (sprak::installningar());
        settings.setValue ("annat", "kvar");
        ASSERT_TRUE (settings.saveIfNeeded());
    }
    // The switch updates the existing file, so the unrelated key written above must still be
    // there.
    sprak::vaxla();
    const juce::PropertiesFile settings (sprak::installningar());
    EXPECT_EQ (settings.getValue ("annat"), "kvar");
    EXPECT_EQ (settings.getValue ("sprak"), "en");
}

// ---------------------------------------------------------------------------------------------------------------------
// tr

TEST_F (Sprak, TranslatesWholeTextsKeepingSurroundingBlanks)
{
    // Both flags true, so tr translates.
    english();
    // clang-format off
    const std::pair<const char*, const char*> cases[] {
        { "NÄSTA", "NEXT" },
        { "TAKT ", "BAR " },
        { "  ÅNGRA", "  UNDO" },
        { " filer", " files" },
        { "\tTAKT\n", "\tBAR\n" },
        { "  STOPP  ", "  STOP  " },
        { "Slumpa ", "Randomize " },        // a key that ends in a blank matches whole
        { "Slumpa", "Slumpa" },             // without its blank it is no key
        { " takter", " bars" },
        { "Spår ", "Track " },
        { "VERKSTAD  ·  ", "WORKSHOP  ·  " },
        { "EGEN…", "CUSTOM…" },
        { "", "" },
        { "   ", "   " },
        { "NEXT", "NEXT" },                 // English is not a key
        { "nästa", "nästa" },               // case counts
        { "NÄSTA TAKT", "NÄSTA TAKT" },     // no word-by-word translation
        { "KICK", "KICK" },
        { "PRESET", "PRESET" },
    };
    // clang-format on
    for (const auto& [swedish, expected] : cases)
        EXPECT_EQ (sprak::tr (utf8 (swedish)), utf8 (expected)) << "\"" << swedish << "\"";
}

TEST_F (Sprak, SwedishAndUndecidedPassEverythingThrough)
{
    // Decided and Swedish: every text passes through unchanged.
    sprak::laddat() = true;
    sprak::lage() = false;
    for (const char* text : { "NÄSTA", "TAKT ", "  ÅNGRA", "Slumpa " })
        EXPECT_EQ (sprak::tr (utf8 (text)), utf8 (text)) << text;

    // Undecided with lage() true also passes through, so a language is not applied before it has
    // been decided.
    sprak::laddat() = false;
    sprak::lage() = true;
    for (const char* text : { "NÄSTA", "TAKT ", "  ÅNGRA", "Slumpa " })
        EXPECT_EQ (sprak::tr (utf8 (text)), utf8 (text)) << text;
}

// ---------------------------------------------------------------------------------------------------------------------
// The tree walk

struct Tree
{
    juce::Component root;
    juce::TextButton next { utf8 ("NÄSTA") };
    // Label takes its name first and its text second; the text has a trailing blank, which the
    // walk keeps.
    juce::Label bar { {}, "TAKT " };
    juce::ComboBox scale;
    juce::ComboBox drawer;
    juce::Component group;
    juce::ToggleButton freeze { "FRYS" };
    juce::Slider channel;
    // RADIO is not a key, and its tooltip is not either; both must come through unchanged.
    juce::TextButton english { "RADIO" };
    // Counts onTextChange calls; the English check expects 0, so the walk sets label text without
    // notifying.
    int labelChanges = 0;

    Tree()
    {
        next.setTooltip (utf8 ("Stega bakåt genom de 16 senaste varianterna. Inget går förlorat."));
        bar.onTextChange = [this] { ++labelChanges; };

        // The section heading is not an item: the box holds three items, MOLL, DORISK and C#.
        scale.addSectionHeading ("BAS");
        scale.addItem ("MOLL", 1);
        scale.addItem ("DORISK", 2);
        // A non-key item with a non-sequential id checks that the walk keeps ids and
        // untranslatable items as they are.
        scale.addItem ("C#", 7);
        // Selected without notification, so the walk must keep id 2 selected and show its
        // translated text.
        scale.setSelectedId (2, juce::dontSendNotification);
        scale.setTooltip (utf8 ("Skala för TON och BAS."));
        scale.setTextWhenNoChoicesAvailable ("AV");

        drawer.addItem ("AUTO", 1);
        drawer.addItem ("KLICK", 2);
        // The drawer box has nothing selected, so only its placeholder text changes.
        drawer.setTextWhenNothingSelected (utf8 ("LÅDA"));

        channel.setTooltip ("KANAL");
        english.setTooltip ("Not Swedish");

        // The children are added hidden, so the walk has to reach components that are not visible.
        root.addChildComponent (next);
        root.addChildComponent (bar);
        root.addChildComponent (scale);
        root.addChildComponent (drawer);
        root.addChildComponent (group);
        // A nested group checks that the walk descends below the root's direct children.
        group.addChildComponent (freeze);
        group.addChildComponent (channel);
        group.addChildComponent (english);
    }

    void expectSwedish()
    {
        EXPECT_EQ (next.getButtonText(), utf8 ("NÄSTA"));
        EXPECT_EQ (bar.getText(), "TAKT ");
        EXPECT_EQ (scale.getText(), "DORISK");
        EXPECT_EQ (freeze.getButtonText(), "FRYS");
        EXPECT_EQ (channel.getTooltip(), "KANAL");
    }

    void expectEnglish()
    {
        EXPECT_EQ (next.getButtonText(), "NEXT");
        EXPECT_EQ (next.getTooltip(), "Step back through the last 16 variations. Nothing is lost.");
        EXPECT_EQ (bar.getText(), "BAR ");
        EXPECT_EQ (labelChanges, 0);

        ASSERT_EQ (scale.getNumItems(), 3);
        EXPECT_EQ (scale.getItemText (0), "MINOR");
        EXPECT_EQ (scale.getItemText (1), "DORIAN");
        EXPECT_EQ (scale.getItemText (2), "C#");
        EXPECT_EQ (scale.getItemId (2), 7);
        EXPECT_EQ (scale.getText(), "DORIAN");
        // Items are rebuilt under their old ids, so the selection and its id survive translation.
        EXPECT_EQ (scale.getSelectedId(), 2);
        EXPECT_EQ (scale.getTooltip(), "Scale for TONE and BASS.");
        EXPECT_EQ (scale.getTextWhenNoChoicesAvailable(), "OFF");

        EXPECT_EQ (drawer.getItemText (1), "CLICK");
        EXPECT_EQ (drawer.getTextWhenNothingSelected(), "DRAWER");
        EXPECT_EQ (drawer.getSelectedId(), 0);
        // An unselected box stays unselected with empty text after the walk.
        EXPECT_EQ (drawer.getText(), "");

        EXPECT_EQ (freeze.getButtonText(), "FREEZE");
        EXPECT_EQ (channel.getTooltip(), "CHANNEL");
        EXPECT_EQ (english.getButtonText(), "RADIO");
        EXPECT_EQ (english.getTooltip(), "Not Swedish");
    }
};

TEST_F (Sprak, TreeWalkTranslatesEveryKindOfTextAndCanRunTwice)
{
    Tree tree;
    english();
    sprak::oversattAllt (tree.root);
    tree.expectEnglish();

    // A second pass meets English texts, which are not keys, so it must leave the tree exactly as
    // the first pass did.
    sprak::oversattAllt (tree.root);
    tree.expectEnglish();
}

TEST_F (Sprak, TreeWalkLeavesSwedishAlone)
{
    Tree tree;
    sprak::laddat() = true;
    sprak::lage() = false;
    // Decided Swedish leaves the tree alone; so does undecided with lage() true, below.
    sprak::oversattAllt (tree.root);
    tree.expectSwedish();

    sprak::laddat() = false;
    sprak::lage() = true;
    sprak::oversattAllt (tree.root);
    tree.expectSwedish();
}

// ---------------------------------------------------------------------------------------------------------------------
// The switch

TEST_F (Sprak, TwoSwitchesReturnToTheStartLanguageAndSaveEachStep)
{
    for (const bool startEnglish : { false, true })
    {
        sprak::laddat() = true;
        sprak::lage() = startEnglish;

        // The switch saves at once, despite the 3000 ms save delay in the options.
        sprak::vaxla();
        EXPECT_EQ (sprak::lage(), ! startEnglish);
        EXPECT_TRUE (settingsFile().existsAsFile()) << "saved at once, not after the save delay";
        EXPECT_EQ (saved(), startEnglish ? "sv" : "en");
        // tr follows the new language immediately, with no new decision needed.
        EXPECT_EQ (sprak::tr (utf8 ("NÄSTA")), startEnglish ? utf8 ("NÄSTA") : "NEXT");

        sprak::vaxla();
        EXPECT_EQ (sprak::lage(), startEnglish);
        EXPECT_EQ (saved(), startEnglish ? "en" : "sv");

        // The next editor reads the saved choice back, whatever the system says.
        systemLanguage (startEnglish ? "sv_SE.UTF-8" : "en_US.UTF-8");
        sprak::laddat() = false;
        sprak::bestam();
        EXPECT_EQ (sprak::lage(), startEnglish);
    }
}

TEST_F (Sprak, SwitchBeforeAnyDecisionGoesToEnglish)
{
    // Undecided with lage() already true: the switch still ends in English rather than flipping to
    // Swedish, and saves "en".
    sprak::lage() = true;
    sprak::vaxla();
    EXPECT_TRUE (sprak::laddat());
    EXPECT_TRUE (sprak::lage());
    EXPECT_EQ (saved(), "en");
}

// ---------------------------------------------------------------------------------------------------------------------
// The switch button

// Pixels of the half [x0, x1) close to the colour.
int pixelsNear (const juce::Image& image, int x0, int x1, juce::Colour colour)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = x0; x < x1; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Counts only nearly opaque pixels whose channels each lie within 23 of the colour, so
            // antialiased edges and the background are left out.
            if (p.getAlpha() > 200 && std::abs (p.getRed() - colour.getRed()) < 24
                && std::abs (p.getGreen() - colour.getGreen()) < 24 && std::abs (p.getBlue() - colour.getBlue()) < 24)
                ++n;
        }
    return n;
}

TEST_F (Sprak, SwitchButtonShowsTheActiveLanguageInTheAccent)
{
    sprak::Knapp knapp;
    EXPECT_EQ (knapp.getName(), "SV | EN");
    EXPECT_EQ (knapp.getTooltip(), "Svenska / English");
    EXPECT_EQ (knapp.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    english();
    // The tooltip is not a key, so the walk leaves it as it is.
    sprak::oversattAllt (knapp);
    EXPECT_EQ (knapp.getTooltip(), "Svenska / English");

    // Drawn four times larger than in the window so that the letters cover enough pixels.
    knapp.setBounds (0, 0, 152, 56);
    // 76 pixels: the left half holds the first language name, the right half the second.
    const int half = knapp.getWidth() / 2;
    for (const bool englishActive : { false, true })
    {
        // The flag is set directly and the snapshot repaints, so the drawing reads the language
        // when it paints.
        sprak::lage() = englishActive;
        const auto image = knapp.createComponentSnapshot (knapp.getLocalBounds());
        const int leftAccent = pixelsNear (image, 0, half, knapp.accent);
        const int rightAccent = pixelsNear (image, half, knapp.getWidth(), knapp.accent);
        const int leftMuted = pixelsNear (image, 0, half, knapp.muted);
        const int rightMuted = pixelsNear (image, half, knapp.getWidth(), knapp.muted);
        // The active language's half shows the accent colour, the other half none; the inactive
        // name is drawn in the muted colour.
        if (englishActive)
        {
            EXPECT_EQ (leftAccent, 0);
            EXPECT_GT (rightAccent, 10);
            EXPECT_GT (leftMuted, 10);
        }
        else
        {
            EXPECT_GT (leftAccent, 10);
            EXPECT_EQ (rightAccent, 0);
            EXPECT_GT (rightMuted, 10);
        }
    }
}

} // namespace
