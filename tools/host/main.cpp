// vandrell-host: loads a VST3 bundle through JUCE's VST3 hosting and inspects, renders or
// saves and restores it from the command line.

#include "tools/host/DemoSignals.h"
#include "tools/host/EditorScreenshot.h"
#include "tools/host/FactoryInfo.h"
#include "tools/host/FileChecks.h"
#include "tools/host/HostStateFile.h"
#include "tools/host/LevelPlot.h"
#include "tools/host/PluginHost.h"
#include "tools/host/WindowCpu.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>

using namespace Vandrell::Host;

namespace
{
//==============================================================================
// The command line. Every command is one entry in `commands()`: its arguments, its options
// (each with the kind of value it takes and that value's limits), what it does, and the
// function that runs it. The parser and the usage both read that table, so the limits the
// usage states are the limits enforced.

// The sample rates the tool renders at.
constexpr double minimumRate = 8000.0;
// Both rate limits are inclusive. readInput refuses a file only below minimumRate or above
// maximumRate, and the --rate options of render and demo use the same two numbers as their range.
constexpr double maximumRate = 384000.0;

// The kind decides three things: how checkValue checks a value, whether limitsOf prints a range,
// and whether parse takes a value at all (a flag takes none).
enum class Kind
{
    flag,    // no value
    text,    // any non-empty text, usually a file name
    integer, // a whole number from `minimum` to `maximum`
    number,  // a decimal number from `minimum` to `maximum`
    point,   // "<x>,<y>": whole numbers, x from `minimum` to `maximum`, y from `minimum` to `maximumY`
    setting, // "<name>=<value>"
};

// The table in commands() builds options with brace lists in this field order: name, kind, value,
// help, minimum, maximum, maximumY, unit, required, repeatable. Reordering or inserting fields
// silently changes every entry there.
struct Option
{
    juce::String name; // without the leading dashes
    Kind kind = Kind::text;
    juce::String value; // the value as the usage shows it: "<in.wav>"
    juce::String help;  // may hold line breaks
    // checkValue and limitsOf read minimum and maximum only for integer, number and point options,
    // and maximumY only for point. Both axes of a point share `minimum`.
    double minimum = 0.0, maximum = 0.0, maximumY = 0.0;
    juce::String unit;
    bool required = false;
    bool repeatable = false;
};

// parse fills this after it has checked every value, so the accessors below convert without
// validating again.
struct Arguments
{
    juce::StringArray positional;
    // Keys are option names without dashes, so "--set" is stored under "set".
    std::map<juce::String, juce::StringArray> given; // option name -> its values in order ("" for a flag)

    // This is true as soon as an option was given once, including a flag, whose stored value is
    // the empty string.
    bool has (const juce::String& name) const { return given.count (name) > 0; }

    // Returns the last value given. For a non-repeatable option that is the only one, because
    // parse refuses a second. An absent option gives an empty string.
    juce::String text (const juce::String& name) const
    {
        const auto found = given.find (name);
        return found != given.end() ? found->second.strings.getLast() : juce::String();
    }

    // Returns every value in command-line order, or an empty array. This is how --set and --click
    // keep their order.
    juce::StringArray all (const juce::String& name) const
    {
        const auto found = given.find (name);
        return found != given.end() ? found->second : juce::StringArray();
    }

    // The fallback applies only when the option is absent. A given value has already passed
    // isPlainNumber, so getDoubleValue sees plain decimals: "--block 256" gives 256.0, and callers
    // cast whole-number options to int.
    double number (const juce::String& name, double fallback) const
    {
        return has (name) ? text (name).getDoubleValue() : fallback;
    }

    // Splits each value at its first comma and trims both halves: "100, 20" becomes (100, 20).
    // parse has already required the comma and whole numbers in range.
    juce::Array<juce::Point<int>> points (const juce::String& name) const
    {
        juce::Array<juce::Point<int>> result;
        for (auto& point : all (name))
            result.add ({ point.upToFirstOccurrenceOf (",", false, false).trim().getIntValue(),
                          point.fromFirstOccurrenceOf (",", false, false).trim().getIntValue() });
        return result;
    }
};

// The strings in `positional` serve twice: usageOf prints them, and parse names the missing or
// empty slot with them.
struct Command
{
    juce::String name;
    juce::StringArray positional; // "<bundle.vst3>", "<file>"
    juce::String help;
    std::vector<Option> options;
    // The returned value becomes the process's exit status through main.
    std::function<int (const Arguments&)> run;
};

// Declared ahead so usage() can read the table, which itself refers to run functions defined
// further down.
const std::vector<Command>& commands();

// Whole values print without a point: 48000.0 gives "48000". Others print three decimals with
// trailing zeros cut: 0.5 gives "0.500", then "0.5". The 1e15 bound keeps the int64 cast in range.
juce::String formatNumber (double value)
{
    return value == std::floor (value) && std::abs (value) < 1.0e15 ? juce::String ((juce::int64) value)
                                                                    : juce::String (value, 3).trimCharactersAtEnd ("0");
}

// Returns an empty string for kinds without a range, and usageOf and checkValue then leave the
// range out. blockOption gives "1 to 8192 samples"; the render command's click option gives "x 0
// to 779, y 0 to 739".
juce::String limitsOf (const Option& option)
{
    const auto unit = option.unit.isNotEmpty() ? " " + option.unit : juce::String();
    switch (option.kind)
    {
        case Kind::integer:
        case Kind::number:
            return formatNumber (option.minimum) + " to " + formatNumber (option.maximum) + unit;
        case Kind::point:
            return "x " + formatNumber (option.minimum) + " to " + formatNumber (option.maximum) + ", y "
                   + formatNumber (option.minimum) + " to " + formatNumber (option.maximumY) + unit;
        case Kind::flag:
        case Kind::text:
        case Kind::setting:
            break;
    }
    return {};
}

// The header line shows the positional slots and each required option with its value, then
// "[options]" if the command has any. Below it comes the help, indented six spaces, and then one
// block per option.
juce::String usageOf (const Command& command)
{
    juce::String text = "  vandrell-host " + command.name + " " + command.positional.joinIntoString (" ");
    for (auto& option : command.options)
        if (option.required)
            text << " --" << option.name << " " << option.value;
    if (command.options.size() > 0)
        text << " [options]";
    text << "\n";

    // trimEnd drops a trailing line break, so no blank indented line is added. Every line of a
    // multi-line help gets the same indent.
    auto indented = [] (const juce::String& lines, const juce::String& indent)
    {
        return indent + juce::StringArray::fromLines (lines.trimEnd()).joinIntoString ("\n" + indent) + "\n";
    };
    text << indented (command.help, "      ");

    for (auto& option : command.options)
    {
        // The notes go in front of the option's help in brackets. For the block option this gives
        // "[1 to 8192 samples] the block size; default 512".
        juce::StringArray notes;
        if (option.required)
            notes.add ("required");
        if (const auto limits = limitsOf (option); limits.isNotEmpty())
            notes.add (limits);
        if (option.repeatable)
            notes.add ("repeatable");
        const auto help = notes.isEmpty() ? option.help : "[" + notes.joinIntoString ("; ") + "] " + option.help;

        // trimEnd removes the space left when a flag has no value text, so "--compensate" is not
        // padded with a stray space.
        const auto head = ("      --" + option.name + " " + option.value).trimEnd();
        // Option heads are padded to 30 columns, so every option's help starts in the same column.
        text << head.paddedRight (' ', 30);
        // A head of 30 or more characters leaves no room for the help, so the help moves to the
        // next line, padded to the same column.
        if (head.length() >= 30)
            text << "\n" << juce::String().paddedRight (' ', 30);
        // The help's inner line breaks are indented to column 30 too, which keeps multi-line help
        // such as --set aligned under its first line.
        text << indented (help, {}).replace ("\n", "\n" + juce::String().paddedRight (' ', 30)).trimEnd() << "\n";
    }
    return text;
}

// main prints this text to stderr when no command, or an unknown one, is given, and to stdout for
// help. Commands appear in table order.
juce::String usage()
{
    juce::String text = "usage: vandrell-host <command> <bundle.vst3> ...\n"
                        "Exit status: 0 done, 1 the work failed (a file, the plug-in), 2 a bad command line.\n";
    for (auto& command : commands())
        text << "\n" << usageOf (command);
    return text;
}

// A plain decimal number: digits with an optional sign and point; no exponent, hex or "inf".
bool isPlainNumber (const juce::String& text, bool whole)
{
    // Only one leading sign is stripped. "--5" and "+-5" keep a sign character in `digits` and
    // fail the digit test below.
    auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
    const auto before = digits.upToFirstOccurrenceOf (".", false, false);
    const auto after = digits.fromFirstOccurrenceOf (".", false, false);
    // A whole number may not hold a point at all, so "5.0" is refused where an integer is wanted.
    if (whole && digits.containsChar ('.'))
        return false;
    // At least one digit is needed on one side: "." alone is refused, while ".5" and "5." pass.
    // "1.2.3" fails because "2.3" holds a point. The 15-digit cap keeps every accepted value
    // exactly representable as a double.
    return (before.isNotEmpty() || after.isNotEmpty()) && before.length() + after.length() <= 15
        && before.containsOnly ("0123456789") && after.containsOnly ("0123456789");
}

// Checks one option's value against its kind and limits; returns why it is refused, or nothing.
juce::String checkValue (const Option& option, const juce::String& value)
{
    // Every refusal names the option and quotes the text given, for example: --block takes a whole
    // number from 1 to 8192 samples, not "0".
    const auto refused = [&] (const juce::String& wanted) { return "--" + option.name + " takes " + wanted + ", not \"" + value + "\""; };
    // The upper limit is passed in, rather than read from the option, so that the y of a point can
    // be checked against maximumY with the same lower bound.
    const auto inRange = [&] (const juce::String& text, double maximum, bool whole)
    {
        return isPlainNumber (text, whole) && text.getDoubleValue() >= option.minimum && text.getDoubleValue() <= maximum;
    };

    switch (option.kind)
    {
        case Kind::flag:
            return {};
        case Kind::text:
            // A text option refuses only an empty value, as in "--main=". Whether the file exists
            // is checked later, by the command.
            return value.isEmpty() ? refused (option.value) : juce::String();
        case Kind::integer:
            return inRange (value, option.maximum, true) ? juce::String() : refused ("a whole number from " + limitsOf (option));
        case Kind::number:
            return inRange (value, option.maximum, false) ? juce::String() : refused ("a number from " + limitsOf (option));
        case Kind::point:
        {
            const auto x = value.upToFirstOccurrenceOf (",", false, false).trim();
            const auto y = value.fromFirstOccurrenceOf (",", false, false).trim();
            // The explicit comma test refuses a bare "5". With "5,3,2" the y part is "3,2", which
            // is not a plain number and is refused too.
            const bool ok = value.containsChar (',') && inRange (x, option.maximum, true) && inRange (y, option.maximumY, true);
            return ok ? juce::String() : refused (option.value + " with " + limitsOf (option));
        }
        case Kind::setting:
        {
            // Both sides of the first '=' must be non-empty after trimming, so "Gain=" is refused.
            // "a=b=c" passes as name "a" and value "b=c"; the plug-in judges the value later.
            const bool ok = value.upToFirstOccurrenceOf ("=", false, false).trim().isNotEmpty()
                         && value.fromFirstOccurrenceOf ("=", false, false).trim().isNotEmpty();
            return ok ? juce::String() : refused (option.value);
        }
    }
    return {};
}

// showUsage is set for mistakes in the shape of the command line (unknown or missing arguments).
// It is clear for a bad or repeated value, where the message alone says what is wrong.
struct ParseError
{
    juce::String message;
    bool showUsage = false;
};

// Reads argv[2..] for `command`; fills `error` and returns false on the first bad argument.
bool parse (const Command& command, const juce::StringArray& args, Arguments& result, ParseError& error)
{
    // Options and positional arguments may come in any order; positionals fill the command's slots
    // in the order given.
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // A lone "-" and anything not starting with a dash count as positional, and so does an
        // empty argument, which is refused just below.
        if (! arg.startsWithChar ('-') || arg == "-")
        {
            // Extra positionals are refused as soon as all slots are full, so the error quotes the
            // first surplus argument.
            if (result.positional.size() >= command.positional.size())
            {
                error = { "unexpected argument \"" + arg + "\"", true };
                return false;
            }
            if (arg.isEmpty())
            {
                error = { command.positional[result.positional.size()] + " is empty", true };
                return false;
            }
            result.positional.add (arg);
            continue;
        }

        // "--name value" or "--name=value".
        const auto name = arg.upToFirstOccurrenceOf ("=", false, false);
        // The text before any '=' must match "--" plus a name exactly. Abbreviations and
        // single-dash spellings count as unknown options.
        const auto found = std::find_if (command.options.begin(), command.options.end(),
                                         [&] (const Option& o) { return "--" + o.name == name; });
        if (found == command.options.end())
        {
            error = { "unknown option " + name, true };
            return false;
        }

        const auto& option = *found;
        juce::String value;
        // A flag never takes the next argument as its value, and "--compensate=yes" is refused
        // outright.
        if (option.kind == Kind::flag)
        {
            if (arg.containsChar ('='))
            {
                error = { "--" + option.name + " takes no value", true };
                return false;
            }
        }
        else if (arg.containsChar ('='))
            value = arg.fromFirstOccurrenceOf ("=", false, false);
        else if (i + 1 < args.size())
            value = args[++i];
        else
        {
            // Only an option at the very end of the line can lack its value. Otherwise the next
            // argument is taken as the value, whatever it looks like.
            error = { "--" + option.name + " needs " + option.value, true };
            return false;
        }

        // A repeated non-repeatable option is refused before its value is checked. Repeatable
        // ones, --set and --click, collect every value in order.
        if (result.has (option.name) && ! option.repeatable)
        {
            error = { "--" + option.name + " is given twice", false };
            return false;
        }

        // A flag reaches checkValue with an empty value and always passes.
        if (const auto why = checkValue (option, value); why.isNotEmpty())
        {
            error = { why, false };
            return false;
        }
        // A flag is stored as one empty string, which is enough for has().
        result.given[option.name].add (value);
    }

    // Missing positionals are reported only after every argument was read, naming the first empty
    // slot: "render needs <bundle.vst3>".
    if (result.positional.size() < command.positional.size())
    {
        error = { command.name + " needs " + command.positional[result.positional.size()], true };
        return false;
    }

    // Required options are checked last, in table order, so the first missing one in the table is
    // the one reported.
    for (auto& option : command.options)
    {
        if (option.required && ! result.has (option.name))
        {
            error = { command.name + " needs --" + option.name + " " + option.value, true };
            return false;
        }
    }

    return true;
}

//==============================================================================
int fail (const juce::String& message)
{
    // Status 1 marks failed work. main returns 2 for a bad command line, as the usage text states.
    std::cerr << "vandrell-host: " << message << std::endl;
    return 1;
}

// Relative paths resolve against the working directory; an absolute path is taken as it stands.
juce::File argFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The largest bundle that is a single file rather than a folder.
constexpr juce::int64 maxModuleFileBytes = juce::int64 { 1 } << 30;

// The checks run in order, and only the first failure is reported. For a folder bundle the module
// binary is opened only if it exists; a missing binary is left for the load to report.
bool checkBundle (const juce::String& path, juce::String& error)
{
    const auto bundle = argFile (path);
    juce::String why;
    if (! bundle.exists())
        error = "no such bundle " + path;
    else if (! bundle.hasFileExtension ("vst3"))
        error = path + " is not a VST3 bundle (a .vst3 folder or file)";
    else if (! bundle.isDirectory() && openRegularFile (bundle, maxModuleFileBytes, why) == nullptr)
        error = "cannot use bundle " + path + ": " + why;
    else if (const auto binary = findModuleBinary (bundle);
             bundle.isDirectory() && binary.exists() && openRegularFile (binary, maxModuleFileBytes, why) == nullptr)
        error = "cannot use bundle " + path + ": its module " + binary.getRelativePathFrom (bundle) + ": " + why;
    return error.isEmpty();
}

// The bundle is checked before any loading. If LoadedPlugin::load fails without saying why, a
// generic message naming the bundle is used.
std::unique_ptr<LoadedPlugin> loadPlugin (const juce::String& bundlePath, double rate, int block, juce::String& error)
{
    if (! checkBundle (bundlePath, error))
        return nullptr;

    auto plugin = LoadedPlugin::load (argFile (bundlePath), rate, block, error);
    if (plugin == nullptr && error.isEmpty())
        error = "cannot load the plug-in in " + bundlePath;
    return plugin;
}

// Settings apply in order and stop at the first refusal, leaving `error` as the plug-in side set
// it. A later setting of the same parameter overrides an earlier one, which runDemo relies on for
// --set.
bool applySettings (LoadedPlugin& plugin, const juce::StringArray& settings, juce::String& error)
{
    for (auto& setting : settings)
        if (! plugin.setParameterFromText (setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                           setting.fromFirstOccurrenceOf ("=", false, false).trim(), error))
            return false;
    return true;
}

// The plug-in of the command's bundle at 48 kHz and 512-sample blocks, with its --set settings.
std::unique_ptr<LoadedPlugin> loadWithSettings (const Arguments& args, juce::String& error)
{
    // save-state, screenshot and window-cpu share this fixed 48 kHz rate and 512-sample block
    // size.
    auto plugin = loadPlugin (args.positional[0], 48000.0, 512, error);
    if (plugin != nullptr && ! applySettings (*plugin, args.all ("set"), error))
        return nullptr;
    return plugin;
}

juce::String notAStateMessage (const juce::String& path, const juce::String& why)
{
    return "nothing changed: state file is not a state this tool saved, so it refused " + path
           + " before the plug-in saw it (" + why + ")";
}

// Reads a state file and checks all of it; `state` is then the state as the tool writes it
// again for the plug-in (see rewriteHostState), and nothing of the file reaches the hosting
// code unchecked.
bool readStateFile (const juce::String& path, juce::MemoryBlock& state, juce::String& error)
{
    // The size limit is enforced while reading, before the empty check and the rewrite. `state` is
    // filled only by rewriteHostState, so a refused file leaves nothing for the plug-in.
    juce::MemoryBlock file;
    juce::String why;
    if (! readRegularFile (argFile (path), maxStateFileBytes, file, why))
        error = "cannot read state file " + path + ": " + why;
    else if (file.isEmpty())
        error = "state file " + path + " is empty";
    else if (why = rewriteHostState (file.getData(), file.getSize(), state); why.isNotEmpty())
        error = notAStateMessage (path, why);
    return error.isEmpty();
}

// runRender and runLoadState fail on nothingChanged and notAState. alreadyHeld still succeeds,
// with a note in load-state.
enum class Restored
{
    changed,        // the plug-in took the state and its settings changed
    alreadyHeld,    // the file is exactly the state the plug-in held: nothing to change
    nothingChanged, // the state read back equals the state before: refused, or the same settings
    notAState,      // the file is not a state this tool saved: never handed to the plug-in
};

// The outcome comes from comparing the plug-in's own saved state before and after the load. If
// they match, the rewritten file is compared with the earlier save: equal bytes mean the plug-in
// already held exactly this state.
Restored restoreState (LoadedPlugin& plugin, const juce::MemoryBlock& state, juce::String& why)
{
    const auto before = plugin.saveState();
    if (! plugin.loadState (state, why))
        return Restored::notAState;
    if (plugin.saveState() != before)
        return Restored::changed;
    return state == before ? Restored::alreadyHeld : Restored::nothingChanged;
}

// The notAState case reuses the rewrite refusal message with the plug-in's reason, since the load
// was refused before any settings could change.
juce::String nothingChangedMessage (const juce::String& path, Restored restored, const juce::String& why)
{
    if (restored == Restored::notAState)
        return notAStateMessage (path, why);
    return "nothing changed: the state read back equals the state before the load (the plug-in refused "
           + path + ", or it held the same settings already)";
}

// A file a command reads, as the user named it: "--main mix.wav", "the bundle x.vst3".
struct NamedInput
{
    juce::String shownAs;
    juce::File file;
};

// Adding this to an output's inputs keeps every command from writing over its own bundle.
NamedInput bundleInput (const Arguments& args)
{
    return { "the bundle " + args.positional[0], argFile (args.positional[0]) };
}

// A file a command writes: filled under a temporary name in the target's folder and moved over
// the target only once complete, so that a failed run leaves no partial file behind, and the
// temporary file is removed however the run ends, SIGINT and SIGTERM included. Every message
// names the file as the user gave it, never by its temporary name.
class OutputFile
{
public:
    // `temporary` is built from `target`, so it must stay declared after it; members initialise in
    // declaration order, not in the order of this list.
    explicit OutputFile (const juce::String& path) : shownAs (path), target (argFile (path)), temporary (target) {}

    ~OutputFile()
    {
        // After a successful commit the temporary has been moved over the target, so this deletion
        // removes only what a failed or abandoned run left behind.
        temporary.deleteTemporaryFile();
        guard.unregister();
    }

    // Checks, before any work, that the file can be written at all and that it is none of the
    // command's inputs (compared as files, so a link or another spelling is no way round).
    bool prepare (juce::String& error, const std::vector<NamedInput>& inputs = {})
    {
        // The checks run in order and stop at the first failure. The temporary file is created
        // only once the target is known to be writable, distinct from the inputs, and in an
        // existing folder.
        const auto folder = target.getParentDirectory();
        const auto input = std::find_if (inputs.begin(), inputs.end(), [&] (const NamedInput& i) { return isSameFile (target, i.file); });
        if (input != inputs.end())
            error = "cannot write " + shownAs + ": it is the same file as " + input->shownAs + ", and an input is never overwritten";
        else if (const auto why = whyNotReplaceable (target); why.isNotEmpty())
            error = "cannot write " + shownAs + ": " + why; // moving a file over a device or FIFO would replace it
        else if (! folder.isDirectory())
            error = "cannot write " + shownAs + ": no folder " + folder.getFullPathName();
        else if (! guard.registerFile (temporary.getFile()))
            error = "cannot write " + shownAs + ": its path is too long";
        else if (const auto created = temporary.getFile().create(); created.failed())
            error = "cannot write " + shownAs + ": " + created.getErrorMessage();
        return error.isEmpty();
    }

    // All writing goes to the temporary; the target changes only in commit.
    const juce::File& file() const { return temporary.getFile(); }

    // The move happens only here. If it fails, the target stays as it was and the destructor still
    // removes the temporary.
    bool commit (juce::String& error)
    {
        if (temporary.overwriteTargetFileWithTemporary())
            return true;
        error = "cannot write " + shownAs;
        return false;
    }

    // These stay public so commands can print the target's full path after committing.
    const juce::String shownAs;
    const juce::File target;

private:
    juce::TemporaryFile temporary;
    // Registered in prepare with the temporary's path, so that path is known before any data is
    // written.
    TemporaryOutputGuard guard;
};

//==============================================================================
int runInfo (const Arguments& args)
{
    // The factory data is read from the bundle before the plug-in is loaded, so its classes print
    // even when the later load fails.
    const auto bundlePath = args.positional[0];
    juce::String error;
    if (! checkBundle (bundlePath, error))
        return fail (error);

    FactoryInfo factory;
    const auto factoryError = readFactoryInfo (argFile (bundlePath), factory);
    if (factoryError.isNotEmpty())
        return fail (factoryError);

    std::cout << "module exports: " << factory.exportedEntryPoints.joinIntoString (", ") << "\n";
    std::cout << "factory vendor: \"" << factory.vendor << "\" url: \"" << factory.url << "\" email: \"" << factory.email << "\"\n";
    for (auto& c : factory.classes)
        std::cout << "class \"" << c.category << "\" \"" << c.name << "\" cid " << c.cidWords.joinIntoString (" ")
                  << " sub-categories \"" << c.subCategories << "\" version \"" << c.version << "\" sdk \"" << c.sdkVersion << "\"\n";

    auto plugin = loadPlugin (bundlePath, 48000.0, 512, error);
    if (plugin == nullptr)
        return fail (error);

    auto& instance = plugin->instance();
    // The instance is prepared before its buses, parameters and latency are queried, and released
    // once they have been printed.
    instance.prepareToPlay (48000.0, 512);
    std::cout << "name: " << instance.getName() << "\n";
    std::cout << "program: \"" << instance.getProgramName (0) << "\" of " << instance.getNumPrograms() << "\n";
    std::cout << describeBuses (instance);
    std::cout << "parameters: " << instance.getParameters().size() << "\n" << describeParameters (instance);
    std::cout << "latency: " << plugin->getReportedLatency() << " samples\n";
    instance.releaseResources();
    return 0;
}

// Reads one input of `render`: mono or stereo, at a rate the tool takes.
bool readInput (const juce::String& option, const juce::String& path, Audio& audio, juce::String& error)
{
    // The WAV is read first; the channel count and the rate are then checked, in that order,
    // naming the option and the file.
    if (! readWav (argFile (path), audio, error, path))
        return false;

    const int channels = audio.buffer.getNumChannels();
    if (channels > 2)
        error = "--" + option + " " + path + " has " + juce::String (channels) + " channels: only mono and stereo files are taken";
    else if (audio.sampleRate < minimumRate || audio.sampleRate > maximumRate)
        error = "--" + option + " " + path + " is at " + formatNumber (audio.sampleRate) + " Hz: rates from "
                + formatNumber (minimumRate) + " to " + formatNumber (maximumRate) + " Hz are taken";
    return error.isEmpty();
}

// Every argument and file is checked, and the output prepared, before the plug-in is loaded. A bad
// path or rate therefore fails without a load, and a failed render never touches --out.
int runRender (const Arguments& args)
{
    const auto bundlePath = args.positional[0];
    // parse has already limited --block to whole numbers from 1 to 8192, so the cast loses
    // nothing.
    const int block = (int) args.number ("block", 512);
    juce::String error;
    if (! checkBundle (bundlePath, error))
        return fail (error);

    // The files' rate is the rendering rate; nothing is resampled.
    const auto mainPath = args.text ("main");
    Audio main;
    if (! readInput ("main", mainPath, main, error))
        return fail (error);

    const double rate = main.sampleRate;
    // --rate must match --main's own rate within 1e-6 Hz; it can confirm the rate but never change
    // it.
    if (args.has ("rate") && std::abs (args.number ("rate", rate) - rate) > 1.0e-6)
        return fail ("--rate " + args.text ("rate") + " Hz disagrees with " + mainPath + " at " + formatNumber (rate)
                     + " Hz: the files' rate is the rendering rate, and files are not resampled");

    // Both vectors are sized to four sidechains up front and never resized, so the buffer pointers
    // stored below stay valid until the render.
    std::vector<Audio> sidechainAudio (4);
    std::vector<const juce::AudioBuffer<float>*> sidechains (4, nullptr);
    for (int s = 0; s < 4; ++s)
    {
        const auto option = "sc" + juce::String (s + 1);
        if (! args.has (option))
            continue;

        const auto path = args.text (option);
        auto& audio = sidechainAudio[(size_t) s];
        if (! readInput (option, path, audio, error))
            return fail (error);
        if (std::abs (audio.sampleRate - rate) > 1.0e-6)
            return fail ("--" + option + " " + path + " is at " + formatNumber (audio.sampleRate) + " Hz but --main "
                         + mainPath + " is at " + formatNumber (rate) + " Hz: resample it first, files are not resampled");
        // Only sidechains given on the command line get a buffer; the others stay null.
        sidechains[(size_t) s] = &audio.buffer;
    }

    // The state file is read and checked before the plug-in loads, so a bad file costs no load.
    juce::MemoryBlock state;
    if (args.has ("state") && ! readStateFile (args.text ("state"), state, error))
        return fail (error);

    // The sidechain and state files count as inputs as well, so --out may not name any of them,
    // even through a link.
    std::vector<NamedInput> inputs { bundleInput (args) };
    for (auto* option : { "main", "sc1", "sc2", "sc3", "sc4", "state" })
        if (args.has (option))
            inputs.push_back ({ "--" + juce::String (option) + " " + args.text (option), argFile (args.text (option)) });

    OutputFile out (args.text ("out"));
    if (! out.prepare (error, inputs))
        return fail (error);

    auto plugin = loadPlugin (bundlePath, rate, block, error);
    if (plugin == nullptr)
        return fail (error);

    // The state first, so that settings given with --set apply on top of it.
    if (args.has ("state"))
        if (const auto restored = restoreState (*plugin, state, error);
            restored == Restored::nothingChanged || restored == Restored::notAState)
            return fail (nothingChangedMessage (args.text ("state"), restored, error));

    // Applied after the state, so each --set overrides what the state held.
    if (! applySettings (*plugin, args.all ("set"), error))
        return fail (error);

    // Clicks go to the editor after the state and settings and before the render, so their effect
    // is part of the output.
    if (args.has ("click") && ! clickInEditor (*plugin, args.points ("click"), error))
        return fail (error);

    // With --compensate, the plug-in's latency is cut from the output so it lines up with --main.
    const auto output = plugin->render (main.buffer, sidechains, args.has ("compensate"));
    // writeWav normally fills `error`; the fallback message covers a failed commit or a write that
    // left it empty.
    if (! writeWav (out.file(), output, rate, error, out.shownAs) || ! out.commit (error))
        return fail (error.isNotEmpty() ? error : "cannot write " + out.shownAs);

    std::cout << "latency: " << plugin->getReportedLatency() << " samples\n";
    std::cout << "wrote " << out.target.getFullPathName() << " (" << formatNumber (rate) << " Hz)\n";
    return 0;
}

// Both the bundle and the output are checked before the plug-in loads; the state is saved after
// the --set settings have been applied.
int runSaveState (const Arguments& args)
{
    juce::String error;
    OutputFile out (args.positional[1]);
    if (! checkBundle (args.positional[0], error) || ! out.prepare (error, { bundleInput (args) }))
        return fail (error);

    auto plugin = loadWithSettings (args, error);
    if (plugin == nullptr)
        return fail (error);

    const auto state = plugin->saveState();
    // The bytes go to the temporary file first; commit then moves them over the target.
    if (! out.file().replaceWithData (state.getData(), state.getSize()) || ! out.commit (error))
        return fail ("cannot write state file " + out.shownAs);

    std::cout << "state: " << state.getSize() << " bytes\n";
    return 0;
}

// Nothing is written. The state file is checked whole before the plug-in is loaded at all.
int runLoadState (const Arguments& args)
{
    const auto path = args.positional[1];
    juce::String error;
    juce::MemoryBlock state;
    if (! checkBundle (args.positional[0], error) || ! readStateFile (path, state, error))
        return fail (error);

    auto plugin = loadPlugin (args.positional[0], 48000.0, 512, error);
    if (plugin == nullptr)
        return fail (error);

    const auto restored = restoreState (*plugin, state, error);
    if (restored == Restored::nothingChanged || restored == Restored::notAState)
        return fail (nothingChangedMessage (path, restored, error));

    // Every parameter is printed, whether or not the load changed it, so the output shows the full
    // resulting settings.
    for (auto* parameter : plugin->instance().getParameters())
        std::cout << parameter->getName (256) << "=" << parameter->getCurrentValueAsText() << "\n";

    if (restored == Restored::alreadyHeld)
        std::cout << "nothing changed: " << path << " holds exactly the settings the plug-in had already\n";
    return 0;
}

// Gain reduction as the host hears it: output against main over 10 ms windows.
void printReduction (const juce::String& what, const juce::AudioBuffer<float>& main,
                     const juce::AudioBuffer<float>& output, double rate)
{
    // At 48 kHz a window is 480 samples. A partial window at the end is skipped, and only channel
    // 0 of each buffer is compared.
    const int window = (int) (rate * 0.01);
    float deepest = 0.0f, sum = 0.0f;
    int windows = 0;
    for (int start = 0; start + window <= main.getNumSamples(); start += window, ++windows)
    {
        const float in = main.getRMSLevel (0, start, window);
        const float out = output.getRMSLevel (0, start, window);
        // Windows where the main input is below 1e-5 RMS count as no reduction. Example: an input
        // RMS of 0.5 against an output of 0.25 gives 0.5, which prints as a depth of about -6.0
        // dB.
        const float reduction = in > 1.0e-5f ? juce::jlimit (0.0f, 1.0f, 1.0f - out / in) : 0.0f;
        deepest = juce::jmax (deepest, reduction);
        sum += reduction;
    }

    // jmax keeps the average defined when the input is shorter than one window, where it is then 0
    // %.
    std::cout << what << ": deepest " << juce::String (juce::Decibels::gainToDecibels (1.0f - deepest, -100.0f), 1)
              << " dB, average " << juce::String (100.0f * sum / (float) juce::jmax (1, windows), 1) << " %\n";
}

// The picture is written to the temporary file and moved over the target only once the screenshot
// succeeds.
int runScreenshot (const Arguments& args)
{
    juce::String error;
    OutputFile png (args.positional[1]);
    if (! checkBundle (args.positional[0], error) || ! png.prepare (error, { bundleInput (args) }))
        return fail (error);

    auto plugin = loadWithSettings (args, error);
    if (plugin == nullptr)
        return fail (error);

    if (! screenshotEditor (*plugin, (int) args.number ("width", 780), png.file(), error) || ! png.commit (error))
        return fail (error);

    std::cout << "wrote " << png.target.getFullPathName() << "\n";
    return 0;
}

// The bundle is checked through loadWithSettings. The height printed here uses the same width *
// 740 / 780 formula as measureWindowCpu: 780 gives 740 and 390 gives 370. Both must change
// together.
int runWindowCpu (const Arguments& args)
{
    // parse has already limited both options, and measureWindowCpu checks them again through
    // checkWindowCpuOptions.
    const double seconds = args.number ("seconds", 2);
    const int width = (int) args.number ("width", 780);

    juce::String error;
    auto plugin = loadWithSettings (args, error);
    WindowCpuFigures figures;
    if (plugin == nullptr || ! measureWindowCpu (*plugin, seconds, width, figures, error))
        return fail (error);

    std::cout << describeWindowCpu (figures, seconds, width, juce::roundToInt (width * 740.0 / 780.0));
    return 0;
}

int runDemo (const Arguments& args)
{
    const double rate = args.number ("rate", 48000);
    const int block = (int) args.number ("block", 512);
    // --seconds is limited to 0.5–60 s by the table, so at 384 kHz the length stays well within an
    // int.
    const double seconds = args.number ("seconds", 8);
    const auto folderPath = args.positional[1];
    const auto folder = argFile (folderPath);

    juce::String error;
    if (! checkBundle (args.positional[0], error))
        return fail (error);
    // A file at the folder's path is refused before any folder is created.
    if (folder.existsAsFile())
        return fail ("cannot write into " + folderPath + ": it is a file");

    // This is recorded before createDirectory, which also succeeds on an existing folder, so the
    // cleanup below can only remove a folder this run made.
    const bool madeFolder = ! folder.isDirectory();
    if (const auto made = folder.createDirectory(); made.failed())
        return fail ("cannot create folder " + folderPath + ": " + made.getErrorMessage());

    // Every file lands at the end, together; on failure the folder is left as it was.
    std::vector<std::unique_ptr<OutputFile>> outputs;
    // Trailing separators are trimmed so that "out/" and "out" both give paths such as
    // "out/main.wav".
    for (auto* name : { "main.wav", "sidechain1-kick.wav", "output.wav", "levels.png" })
        outputs.push_back (std::make_unique<OutputFile> (folderPath.trimCharactersAtEnd ("/\\") + juce::File::getSeparatorString() + name));

    // The work runs in a lambda so that every early return still reaches the cleanup below.
    const auto result = [&]
    {
        for (auto& output : outputs)
            if (! output->prepare (error, { bundleInput (args) }))
                return fail (error);

        // At 48 kHz and 8 s this is 384000 samples, for both the bed and the kick.
        const int length = (int) (rate * seconds);
        const auto bed = makeMusicBed (rate, length);
        const auto kick = makeKickPattern (rate, length);

        // A mix engineer's starting point rather than the full-depth default: 80 % and a 180 ms
        // release on every input. Settings given with --set come after these and win.
        juce::StringArray settings;
        // These demo defaults come first so that --set values, appended after them, win.
        for (int input = 0; input < 4; ++input)
        {
            const auto prefix = "Input " + juce::String (input + 1);
            settings.add (prefix + " Duck Amount=80");
            settings.add (prefix + " Release=180");
        }
        settings.addArray (args.all ("set"));

        auto plugin = loadPlugin (args.positional[0], rate, block, error);
        if (plugin == nullptr || ! applySettings (*plugin, settings, error))
            return fail (error);

        // The main render puts the kick on sidechain 1 only and compensates latency, so output.wav
        // lines up with main.wav.
        const auto output = plugin->render (bed, { &kick, nullptr, nullptr, nullptr }, true);
        const int latency = plugin->getReportedLatency();

        // All three files go to temporaries; nothing appears in the folder until the commits
        // below.
        if (! writeWav (outputs[0]->file(), bed, rate, error, outputs[0]->shownAs)
            || ! writeWav (outputs[1]->file(), kick, rate, error, outputs[1]->shownAs)
            || ! writeWav (outputs[2]->file(), output, rate, error, outputs[2]->shownAs))
            return fail (error);

        if (! writeLevelPlot (outputs[3]->file(), bed, kick, output, rate, "Vandrell demo: music bed ducked by a kick on sidechain 1"))
            return fail ("cannot write " + outputs[3]->shownAs);

        for (auto& file : outputs)
            if (! file->commit (error))
                return fail (error);

        std::cout << "rendered " << seconds << " s at " << rate << " Hz in blocks of " << block << "\n";
        std::cout << "latency: " << latency << " samples (" << juce::String (1000.0 * latency / rate, 2) << " ms), compensated\n";
        std::cout << "gain reduction, output against main over 10 ms windows:\n";
        printReduction ("  kick on sidechain 1, the demo mix", bed, output, rate);

        // Each input on its own: the same kick on one sidechain at a time, the others silent.
        for (int input = 0; input < 4; ++input)
        {
            std::vector<const juce::AudioBuffer<float>*> sidechains (4, nullptr);
            sidechains[(size_t) input] = &kick;
            const auto solo = plugin->render (bed, sidechains, true);
            printReduction ("  input " + juce::String (input + 1) + " alone", bed, solo, rate);
        }

        std::cout << "wrote " << outputs[2]->target.getFullPathName() << "\n";
        std::cout << "wrote " << outputs[3]->target.getFullPathName() << "\n";
        return 0;
    }();

    // Destroying the outputs deletes any temporary files first, so a folder made by this run can
    // be empty when it is removed.
    outputs.clear();
    if (result != 0 && madeFolder)
        folder.deleteFile(); // only while still empty
    return result;
}

//==============================================================================
const Option setOption { "set", Kind::setting, "\"<name>=<value>\"",
                         "sets a parameter by its name or ID, in its own units:\n"
                         "\"Output Gain=-3\", \"Input 1 Shape=Punch\"; a value outside\n"
                         "its range, or not one of its own, is refused",
                         0.0, 0.0, 0.0, {}, false, true };
// Shared by render and demo; blocks of 1 to 8192 samples.
const Option blockOption { "block", Kind::integer, "<samples>", "the block size; default 512", 1, 8192, 0, "samples" };

// The table is built once, on first use. describeBytes puts the state-file limit into the help
// text, so the usage always shows the enforced limit.
const std::vector<Command>& commands()
{
    static const std::vector<Command> table {
        { "info", { "<bundle.vst3>" },
          "factory classes, buses, parameters (index, ID, name, default, label) and latency",
          {},
          runInfo },

        { "render", { "<bundle.vst3>" },
          "renders --main with up to four sidechains through the plug-in into --out, a stereo 32-bit\n"
          "float WAV as long as --main. Every file must be at one rate, which is the rendering rate:\n"
          "files are never resampled, a file at another rate is refused. A mono --main is played on\n"
          "both channels, as a DAW plays a mono clip on a stereo track (the main bus is stereo only);\n"
          "files with more than two channels are refused. A sidechain shorter than --main is padded\n"
          "with silence, a longer one cut at its end.",
          {
              { "main", Kind::text, "<in.wav>", "the main input, mono or stereo", 0, 0, 0, {}, true },
              { "sc1", Kind::text, "<wav>", "sidechain 1, mono or stereo" },
              { "sc2", Kind::text, "<wav>", "sidechain 2" },
              { "sc3", Kind::text, "<wav>", "sidechain 3" },
              { "sc4", Kind::text, "<wav>", "sidechain 4" },
              { "out", Kind::text, "<out.wav>", "the output; written only once the render succeeds", 0, 0, 0, {}, true },
              { "rate", Kind::number, "<Hz>", "must equal the files' rate when given", minimumRate, maximumRate, 0, "Hz" },
              blockOption,
              { "compensate", Kind::flag, {}, "cuts the plug-in's latency so the output lines up with --main" },
              { "state", Kind::text, "<file>", "a state from save-state (up to " + describeBytes (maxStateFileBytes)
                                                  + "), restored before --set;\none the tool or the plug-in refuses is an error" },
              setOption,
              { "click", Kind::point, "<x>,<y>", "clicks the editor's 780 x 740 window\nthere before rendering; needs X and xdotool",
                0, 779, 739, {}, false, true },
          },
          runRender },

        { "save-state", { "<bundle.vst3>", "<file>" },
          "writes the plug-in's state, as a host saves it, to <file>",
          { setOption },
          runSaveState },

        { "load-state", { "<bundle.vst3>", "<file>" },
          "restores the state and prints every parameter as name=value; says so when nothing\n"
          "changed, and fails when the plug-in refused the state. The tool checks the whole file\n"
          "(up to " + describeBytes (maxStateFileBytes) + ") before the plug-in's hosting sees any of it",
          {},
          runLoadState },

        { "screenshot", { "<bundle.vst3>", "<picture.png>" },
          "opens the editor in a window, plays the demo through it and saves a picture of the window\n"
          "(needs an X display and ImageMagick)",
          { { "width", Kind::integer, "<pixels>", "the window's width; default 780, within the editor's own limits", 390, 1170, 0, "pixels" },
            setOption },
          runScreenshot },

        { "window-cpu", { "<bundle.vst3>" },
          "plays the demo at the real rate without and then with the editor open in a window and\n"
          "prints the window's CPU use beyond the audio's, then with the host stopped (needs an X display)",
          { { "seconds", Kind::number, "<s>", "each measurement's length; default 2", windowCpuMinSeconds, windowCpuMaxSeconds, 0, "s" },
            { "width", Kind::integer, "<pixels>", "the window's width; default 780, within the editor's own limits",
              (double) windowCpuMinWidth, (double) windowCpuMaxWidth, 0, "pixels" },
            setOption },
          runWindowCpu },

        { "demo", { "<bundle.vst3>", "<output folder>" },
          "renders the built-in demo: a music bed ducked by a kick pattern on sidechain 1 (every\n"
          "input at 80 % and a 180 ms release unless --set says otherwise); writes main.wav,\n"
          "sidechain1-kick.wav, output.wav and levels.png",
          { { "rate", Kind::number, "<Hz>", "default 48000", minimumRate, maximumRate, 0, "Hz" },
            blockOption,
            { "seconds", Kind::number, "<s>", "the length; default 8", 0.5, 60, 0, "s" },
            setOption },
          runDemo },
    };
    return table;
}
} // namespace

// Exit statuses are 0 for done, 1 from fail() when the work fails, and 2 for a bad command line,
// as the usage text states.
int main (int argc, char** argv)
{
    // With no command at all, the full usage goes to stderr with status 2.
    if (argc < 2)
    {
        std::cerr << usage();
        return 2;
    }

    const juce::String name (argv[1]);
    if (name == "help" || name == "--help" || name == "-h")
    {
        std::cout << usage();
        return 0;
    }

    const auto& table = commands();
    // Command names match exactly; there are no abbreviations.
    const auto command = std::find_if (table.begin(), table.end(), [&] (const Command& c) { return c.name == name; });
    if (command == table.end())
    {
        std::cerr << "vandrell-host: unknown command " << name << "\n" << usage();
        return 2;
    }

    juce::StringArray rest;
    // Arguments are decoded as UTF-8 so that file and parameter names outside ASCII survive.
    for (int i = 2; i < argc; ++i)
        rest.add (juce::String::fromUTF8 (argv[i]));

    // "--help" or "-h" anywhere after the command prints that command's usage before any parsing,
    // so even an otherwise bad line gets help.
    if (rest.contains ("--help") || rest.contains ("-h"))
    {
        std::cout << usageOf (*command);
        return 0;
    }

    Arguments arguments;
    ParseError error;
    if (! parse (*command, rest, arguments, error))
    {
        std::cerr << "vandrell-host: " << error.message << "\n";
        if (error.showUsage)
            std::cerr << "usage:\n" << usageOf (*command);
        return 2;
    }

    // The framework starts only after the command line is accepted, so a bad line exits with
    // status 2 without starting it. Loading, windows and message loops all need it.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    try
    {
        // Allocation failure anywhere in a command ends with status 1 and a message, rather than
        // an uncaught exception.
        return command->run (arguments);
    }
    catch (const std::bad_alloc&)
    {
        return fail ("out of memory");
    }
}
