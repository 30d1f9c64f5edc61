// The word list: every Swedish text of the interface that has an English form, Swedish key first.
#include "ui/Sprak.h"

namespace sprak
{

// Keys are matched byte for byte, so blanks at either end, the ellipsis "…" and the middle dot "·" are part of them.
// clang-format off
const char* const kOrdlista[2 * kPar] = {
    // Lane and drawer names; KICK and TICK read the same in both languages.
    "KLICK", "CLICK",
    "TON", "TONE",
    "BRUS", "NOISE",
    "RÖST", "VOICE",
    "SPÖKE", "GHOST",
    "BAS", "BASS",
    "LUFT", "AIR",

    // Choice texts of the parameters; note names, minutes and the untranslated grooves are not keys.
    "MOLL", "MINOR",
    "DORISK", "DORIAN",
    "FRYGISK", "PHRYGIAN",
    "MOLLPENTA", "MINOR PENTA",
    "KVINT", "FIFTH",
    "909 RAK", "909 STRAIGHT",
    "SLAPP SAMPLER", "LOOSE SAMPLER",
    "BERUSAD GUNG", "DRUNK SWAY",
    "MIKROHUS", "MICRO HOUSE",
    "EGEN", "CUSTOM",
    "4 TAKTER", "4 BARS",
    "8 TAKTER", "8 BARS",
    "16 TAKTER", "16 BARS",
    "32 TAKTER", "32 BARS",
    "AV", "OFF",
    "NY", "NEW",
    "MJUK 12", "SOFT 12",
    "GRUS 12", "GRIT 12",
    "VARM", "WARM",
    "EGET", "CUSTOM",
    "BÅDA", "BOTH",

    // Main panel captions.
    "NÄSTA", "NEXT",
    "TILLBAKA", "BACK",
    "SLUMPA ALLT", "RANDOMIZE ALL",
    "ÅNGRA", "UNDO",
    "EGEN…", "CUSTOM…",
    "SVÄNG", "GROOVE",
    "BÅGE", "ARC",
    "GLID", "GLIDE",
    "SKIVA", "VINYL",
    "BAND", "TAPE",
    "UT", "OUT",
    "BÅGENS LÄNGD", "ARC LENGTH",
    "ETTAN", "THE ONE",
    "ÅLDER", "AGE",
    "TAKT", "BAR",
    "STOPP", "STOP",
    "Välj ett trumloop", "Choose a drum loop",

    // Lane strips.
    "Öppna verkstaden för", "Open the workshop for",
    "NIVÅ", "LEVEL",
    "LÄNGD", "LENGTH",
    "TYST", "MUTE",
    "TÄTHET", "DENSITY",
    "FÄRG", "COLOUR",
    "FRYS", "FREEZE",
    "Slumpa ", "Randomize ",
    "steg", "steps",
    "· ljusare", "· brighter",
    "· mörkare", "· darker",
    "vilar (Bågen)", "resting (the Arc)",

    // Workshop.
    "VERKSTAD  ·  ", "WORKSHOP  ·  ",
    "STEG", "STEPS",
    "DRIV", "DRIVE",
    "BAKLÄNGES", "REVERSE",
    "SPRIDNING", "SPREAD",
    "LÅDA", "DRAWER",
    "STÄNG", "CLOSE",

    // Drawers panel.
    "LADDA LJUD…", "LOAD SOUNDS…",
    "FABRIK", "FACTORY",
    "RENSA", "CLEAR",
    "HÄMTA KOLVEN", "GET KOLVEN",
    "KANAL", "CHANNEL",
    "LÅDOR", "DRAWERS",
    "SPÖKETS KÄLLA · KRETSEN", "GHOST SOURCE · KRETSEN",
    "hackar…", "chopping…",
    "filer", "files",
    "RADIO spelar dem", "RADIO plays them",
    "Välj ljudfiler eller mappar", "Choose audio files or folders",

    // GULD timeline.
    "GULD", "GOLD",
    "Spår ", "Track ",
    "Sparad:", "Saved:",
    "Kunde inte spara:", "Could not save:",
    "alltid på · senaste", "always on · last",
    "min · markera och dra ut", "min · select and drag out",
    " takter", " bars",
    "Återkallat bokmärke", "Recalled bookmark",
    "ÅTERKALLA", "RECALL",
    "DRA UT WAV", "DRAG OUT WAV",
    "DRA UT MIDI", "DRAG OUT MIDI",
    "Dra ut markeringen till Bitwig som wav. Klick = spara i Musik/Brusverk.",
    "Drag the selection into your DAW as wav. Click = save in Music/Brusverk.",
    "Dra ut markeringen som MIDI, ett spår per FLIS-spår.",
    "Drag the selection out as MIDI, one track per FLIS track.",
    "Sätt ett bokmärke här och nu. Mönstret sparas också.", "Set a bookmark here and now. The pattern is saved too.",
    "Spela vidare från bokmärket i markeringen.", "Play on from the bookmark in the selection.",

    // The one preset name that has an English form.
    "Fyrkant", "Square",

    // About overlay.
    "Byggt i ett båtvarv.", "Built in a boatyard.",
    "Klicka för att stänga", "Click to close",
    "svarven i Gjuteriet", "the lathe in the Gjuteriet",

    // Tooltips of the header controls.
    "Tonart. Basen och TON-flisen pitchas in i den. Håll en MIDI-ton för att byta live.",
    "Key. The bass and the TONE chips are pitched into it. Hold a MIDI note to change it live.",
    "Skala för TON och BAS.", "Scale for TONE and BASS.",
    "Groove-DNA: mikrotiming, betoning och spökslag från 90/00-talets maskiner och skivbolag.",
    "Groove DNA: micro-timing, accents and ghost notes from the machines and labels of the 90s/00s.",
    "Hur lång Bågen är. 45 min = det långa läget, för hela kvällar.",
    "How long the Arc is. 45 min = the long mode, for whole nights.",
    "Hur ofta skeva polymeter-spår nollställs och landar på ettan.",
    "How often skewed polymeter tracks reset and land on the one.",
    "Samplarfärg: NY, MJUK 12, GRUS 12 eller VARM.", "Sampler colour: NEW, SOFT 12, GRIT 12 or WARM.",
    "Dra in eller välj ett trumloop: FLIS plockar ut dess sväng till EGEN.",
    "Drop in or choose a drum loop: FLIS extracts its swing into CUSTOM.",
    "0 = rakt, 100 = fullt DNA, 120 = lite förbi för extra fylla.",
    "0 = straight, 100 = full DNA, 120 = a bit past for extra drunkenness.",
    "0 = statiskt jam. Upp = FLIS kör en lång kurva: intro, topp, break, tillbaka. Tar hellre bort "
    "än lägger till.",
    "0 = static jam. Up = FLIS runs a long curve: intro, peak, break, back. Would rather remove than add.",
    "Halvstegs-basen: chansen att basen glider ett halvt tonsteg inför ett frasslut.",
    "The semitone bass: the chance that the bass glides a semitone before a phrase end.",
    "Vinylsus och lätt wow, väldigt diskret.", "Vinyl hiss and light wow, very subtle.",
    "Bandmättnad på summan.", "Tape saturation on the sum.",
    "Utnivå. Golvgarantin håller toppen under -0,3 dBFS.",
    "Output level. The floor guarantee keeps the peaks below -0.3 dBFS.",
    "Ny variant av allt, med samma känsla. Frysta spår står kvar och ger känslan (ARV).",
    "A new variation of everything, with the same feel. Frozen tracks stay and set the feel (INHERIT).",
    "Stega bakåt genom de 16 senaste varianterna. Inget går förlorat.",
    "Step back through the last 16 variations. Nothing is lost.",
    "Slumpa allt: tonart, groove, färg och alla spår, inom gränser som låter bra. ÅNGRA tar tillbaka.",
    "Randomize everything: key, groove, colour and all tracks, within limits that sound good. UNDO "
    "takes it back.",
    "Tillbaka till hur det var före senaste slumpen eller presetet.",
    "Back to how it was before the last randomize or preset.",

    // Tooltips of the lane strips.
    "Tysta kicken. Den muteras aldrig av sig själv: den är ankaret.",
    "Mute the kick. It is never muted by itself: it is the anchor.",
    "Lås spåret som det är. Håll FRYS och tryck NÄSTA = ARV: nya varianter som ärver det frysta.",
    "Lock the track as it is. Hold FREEZE and press NEXT = INHERIT: new variations that inherit the "
    "frozen one.",
    "Ny variant av bara det här spåret, med samma känsla.", "A new variation of just this track, with the same feel.",
    ": nya inställningar inom gränser som passar spåret, och ett nytt mönster.",
    ": new settings within limits that suit the track, and a new pattern.",

    // Help texts of the workshop, kick, bass and slice lanes.
    "Kicken är ankaret: maskinen tystar den aldrig av sig själv, och den ligger alltid i fas med "
    "basen. Allt under 120 Hz blir mono.",
    "The kick is the anchor: the machine never mutes it by itself, and it always stays in phase "
    "with the bass. Everything below 120 Hz becomes mono.",
    "STEG 0 = AUTO (mönster ur rytmbiblioteket). GLID = chansen att basen glider ett halvt tonsteg "
    "inför ett frasslut. TON flyttar hela basen.",
    "STEPS 0 = AUTO (patterns from the rhythm library). GLIDE = the chance that the bass glides a "
    "semitone before a phrase end. TONE moves the whole bass.",
    "STEG 0 = AUTO: mönster ur rytmbiblioteket. Välj 3–32 för egen polymeter (allt landar ändå på "
    "ettan). LÅDA väljer vilka flis spåret spelar. ÅLDER ger 90/00-talets samplarfärg.",
    "STEPS 0 = AUTO: patterns from the rhythm library. Choose 3–32 for your own polymeter "
    "(everything still lands on the one). DRAWER picks which chips the track plays. AGE gives the "
    "sampler colour of the 90s/00s.",

    // Tooltips of the drawers panel.
    "Välj filer eller hela mappar. Du kan också dra in dem var som helst i fönstret.",
    "Choose files or whole folders. You can also drop them anywhere in the window.",
    "Tillbaka till det inbyggda råmaterialet.", "Back to the built-in raw material.",
    "Töm biblioteket.", "Empty the library.",
    "Läs in KOLVENs senast sparade ljud som spöken (om KRETSEN inte når fram direkt).",
    "Read KOLVEN's last saved sound as ghosts (if KRETSEN cannot reach it directly).",
    "Nya flis: hackar en slumpad fil ur ditt bibliotek, eller räknar fram nytt fabriksmaterial.",
    "New chips: chops a random file from your library, or computes new factory material.",
    "Radiosökaren vrider själv: byter källfil ur ditt bibliotek med jämna mellanrum.",
    "The radio dial turns by itself: swaps the source file from your library at regular intervals.",
    "Var spöket hämtar sina flis: ditt eget utljud, KOLVEN via KRETSEN, eller båda.",
    "Where the ghost gets its chips: your own output, KOLVEN via KRETSEN, or both.",

    // The standalone app's transport strip.
    "SPELA", "PLAY",
    "TAPP", "TAP",
    "LJUDINSTÄLLNINGAR…", "AUDIO SETTINGS…",
    "Ingen ljudutgång är öppen: FLIS hörs inte.", "No audio output is open: FLIS cannot be heard.",
    "Spela och stoppa (mellanslag). Spelet börjar alltid på en takts etta.",
    "Play and stop (space bar). Playing always starts on the first beat of a bar.",
    "Tempo i BPM: dra, eller klicka och skriv.", "Tempo in BPM: drag, or click and type.",
    "Knacka takten: tempot följer knackningarna.", "Tap the beat: the tempo follows the taps.",
    "FÖLJ JACK", "FOLLOW JACK",
    "Följ JACK:s transport: start, stopp, position och tempo från den som leder tiden.",
    "Follow JACK's transport: start, stop, position and tempo from the timebase master.",
    "JACK svarar inte: ingen transport att följa.", "JACK does not answer: no transport to follow.",

    // The MIDI menu of every control, and how a tooltip names a note bound to it.
    "MIDI-inlärning", "MIDI learn",
    "Glöm", "Forget",
    "MIDI-ton", "MIDI note",

    // The switch that sends the lanes' notes out as MIDI.
    "MIDI UT", "MIDI OUT",
    "Skickar notorna som spåren spelar som MIDI, ett spår per kanal: KICK på 1, BAS på 2 och så vidare till SPÖKE på 8.",
    "Sends the notes the lanes play as MIDI, one lane per channel: KICK on 1, BASS on 2 and so on to GHOST on 8.",

    // The story of the about overlay.
    "Det var på Kölsvinet, en källarklubb under ett gammalt riggloft i varvsstaden Nitervik, som jag "
    "lärde mig hur techno ska kännas: samma fyra slag hela natten, och ändå aldrig samma natt två "
    "gånger.",
    "It was at Kölsvinet, a basement club under an old rigging loft in the boatyard city of "
    "Nitervik, that I learned how techno should feel: the same four beats all night, and yet never "
    "the same night twice.",
    "Ute på varvet slog nithamrarna i takt med skiftet, och inne på klubben flyttade sig allt bara "
    "en aning från takt till takt. Där förstod jag att det är de små förskjutningarna som håller en "
    "kvar på golvet tills det ljusnar.",
    "Out in the yard the rivet hammers kept time with the shift, and inside the club everything "
    "moved only a hair from bar to bar. That is where I understood that it is the small shifts that "
    "keep you on the floor until dawn.",
    "FLIS hackar allt du matar den med till flis, små spån av ljud, sorterar dem i lådor och bygger "
    "upp dem igen till minimal techno som hela tiden ändrar sig lite grann.",
    "FLIS chops everything you feed it into flis, small chips of sound, sorts them into drawers and "
    "rebuilds them as minimal techno that keeps changing a little, all the time.",
};
// clang-format on

} // namespace sprak
