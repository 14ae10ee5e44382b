/*
 * Exercises translation through the Apertium program at three levels: finding the mode or package
 * for a language pair, a session that prepares and translates, and the service that runs the
 * program and tidies its output. Where a test needs a fixed listing, a fixed answer, a failure or
 * a hang, a small shell script takes the program's place; the others need the real Apertium with
 * its data. The work runs in tasks that awaitTask drives to their end, and failures come out of it
 * as exceptions with a description.
 */
#include "SystemTranslationPairs.h"
#include "SystemTranslationService.h"
#include "SystemTranslationSession.h"

#include "AwaitTask.h"
#include "DescribedError.h"
#include "ScriptedProgram.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Stands in for an Apertium that has only English–Spanish installed, or lists the given modes;
// translations go to the real Apertium.
QByteArray apertiumListing(const QByteArray& modes) {
    // The shell's printf turns \n into a line break, which is why callers write it with a doubled
    // backslash. A call without -l as first argument reaches the apertium on the PATH with its
    // arguments unchanged; exec replaces the shell, so the output and exit code are that program's
    // own.
    return "if [ \"$1\" = -l ]; then printf '" + modes + "'; exit 0; fi\nexec apertium \"$@\"\n";
}

// Turns a failure into text that a test can compare. A task that succeeds gives a fixed marker
// instead, which equals none of the expected messages and is easy to spot in the assertion output.
QString failureOf(QCoro::Task<> task) {
    try {
        // A task can be moved but not copied, so it is handed over here.
        awaitTask(std::move(task));
    } catch (const std::exception& error) {
        return describeError(error);
    }
    return QStringLiteral("(no failure)");
}

// Regions do not count in the lookup: en-GB to es finds eng-spa, and es to en-US finds spa-eng
// although spa-eng_US is listed too. Pairs are not chained: fr to pt stays unsupported even with
// fr-es and es-pt both installed.
TEST(SystemTranslationPairs, StatusAndModeOfPairs) {
    // As `apertium -l` lists them with the four packaged pairs installed.
    const QStringList allInstalled{"eco-es-fr", "eco-fr-es", "eng-spa", "es-fr",   "es-pt",
                                   "es-pt_BR",  "fr-es",     "ita-spa", "pt-es",   "spa-eng",
                                   "spa-eng_US", "spa-ita"};
    const QStringList englishSpanishOnly{"eng-spa", "spa-eng"};
    const struct {
        // One row passes {} here; the temporary list it binds to lives as long as the array,
        // because the array is initialized with braces.
        const QStringList& installed;
        QString source, target;
        PairStatus status;
        // The mode for an installed pair, the package for a supported one, and empty for an
        // unsupported one.
        QString modeOrPackage;
    } cases[] = {
        {allInstalled, "en", "es", PairStatus::installed, "eng-spa"},
        {allInstalled, "en-GB", "es", PairStatus::installed, "eng-spa"},
        {allInstalled, "es", "en-US", PairStatus::installed, "spa-eng"},
        {allInstalled, "es", "pt", PairStatus::installed, "es-pt"},
        {allInstalled, "fr", "es", PairStatus::installed, "fr-es"},
        {allInstalled, "it", "es", PairStatus::installed, "ita-spa"},
        {englishSpanishOnly, "es", "pt", PairStatus::supported, "apertium-es-pt"},
        {englishSpanishOnly, "es", "fr", PairStatus::supported, "apertium-fr-es"},
        {englishSpanishOnly, "it", "es", PairStatus::supported, "apertium-spa-ita"},
        {{}, "en-AU", "es", PairStatus::supported, "apertium-eng-spa"},
        {allInstalled, "tr", "en", PairStatus::unsupported, ""},
        {allInstalled, "en", "de", PairStatus::unsupported, ""},
        {allInstalled, "fr", "pt", PairStatus::unsupported, ""},
        {allInstalled, "en", "en-GB", PairStatus::unsupported, ""},
        {allInstalled, "xx", "es", PairStatus::unsupported, ""},
    };
    for (const auto& c : cases) {
        const PairAvailability pair = SystemTranslationPairs::availability(c.source, c.target, c.installed);
        const QString label = c.source + " -> " + c.target;
        EXPECT_EQ(pair.status, c.status) << label.toStdString();
        // The returned status decides which field counts. The package name need not follow the
        // direction asked for: es to fr expects apertium-fr-es, and it to es expects
        // apertium-spa-ita.
        EXPECT_EQ(pair.status == PairStatus::installed ? pair.mode : pair.package, c.modeOrPackage)
            << label.toStdString();
    }
}

// The expected sentences are the exact output of the installed language data, so both the
// English–Spanish and the French–Spanish data must be present.
TEST(SystemTranslationSession, TranslatesWithTheInstalledApertium) {
    SystemTranslationSession englishSpanish({"en", "es"});
    awaitTask(englishSpanish.prepare());
    EXPECT_EQ(awaitTask(englishSpanish.translate("The house is big.")), "La casa es grande.");
    // Placeholders pass through untouched, and blank lines between paragraphs stay.
    EXPECT_EQ(awaitTask(englishSpanish.translate("The house of ⟦G0⟧ is big.\n\nThe house is old.")),
              "La casa de ⟦G0⟧ es grande.\n\nLa casa es vieja.");

    // Dropped pronouns and auxiliaries leave no spaces behind; the source's own double space stays.
    EXPECT_EQ(awaitTask(englishSpanish.translate("In the afternoon he did come back home.\n\n"
                                                 "He is big.  We go to the sea.")),
              "Por la tarde volvió casa.\n\nEs grande.  Vamos al mar.");

    SystemTranslationSession frenchSpanish({"fr", "es"});
    awaitTask(frenchSpanish.prepare());
    EXPECT_EQ(awaitTask(frenchSpanish.translate("Le café est très bon.")), "El café es muy bueno.");
}

TEST(SystemTranslationSession, PrepareNamesThePackageToInstallOrRefusesThePair) {
    ScriptedProgram englishSpanishOnly(apertiumListing(" eng-spa\\n spa-eng\\n"));
    const SystemTranslationService service(englishSpanishOnly.path());
    // The pair es to pt is known but not in the listing, so the message can name a package; tr to
    // en is not known at all, so the message offers none.
    EXPECT_EQ(failureOf(SystemTranslationSession({"es", "pt"}, service).prepare()),
              "The language data for es → pt is not installed. Install the package apertium-es-pt "
              "(sudo apt-get install apertium-es-pt), then translate again.");
    EXPECT_EQ(failureOf(SystemTranslationSession({"tr", "en"}, service).prepare()),
              "System Translation cannot translate from tr to en.");

    // Without Apertium nothing is installed, and the package to install still has a name.
    const SystemTranslationService missing(englishSpanishOnly.filePath("no-such-program"));
    // A program that cannot be started counts as one with nothing installed, not as an error. One
    // that runs and exits with 3, as in the next test, makes the same call throw.
    EXPECT_EQ(awaitTask(missing.availability("en", "es")).status, PairStatus::supported);
    EXPECT_TRUE(failureOf(SystemTranslationSession({"en", "es"}, missing).prepare())
                    .contains("apt-get install apertium-eng-spa"));
}

TEST(SystemTranslationSession, FailsWithApertiumsOwnErrorText) {
    // Listed, so the session takes the pair for installed; Apertium itself has no such mode.
    ScriptedProgram phantomMode(apertiumListing(" tur-eng\\n"));
    // The listing alone makes tr to en usable, a pair that is refused without it. The translation
    // call is passed on to the real Apertium, whose complaint becomes the description.
    SystemTranslationSession session({"tr", "en"}, SystemTranslationService(phantomMode.path()));
    try {
        awaitTask(session.translate("Ev büyük."));
        // Reached only when nothing was thrown. FAIL also leaves the test, so the listing check
        // further down is then not run.
        FAIL() << "translated with a mode that does not exist";
    } catch (const DescribedError& error) {
        EXPECT_TRUE(error.description().startsWith("Error: Mode tur-eng does not exist."))
            << error.what();
    }

    // The description is what the script wrote to standard error, without the line break that echo
    // adds.
    ScriptedProgram brokenListing("echo 'modes folder unreadable' >&2; exit 3\n");
    try {
        awaitTask(SystemTranslationService(brokenListing.path()).availability("en", "es"));
        FAIL() << "a failed listing counted as an answer";
    } catch (const DescribedError& error) {
        EXPECT_EQ(error.description(), "modes folder unreadable");
    }
}

// Sets an environment variable, or removes it for a null value, until the end of the scope.
class ScopedVariable {
public:
    // The members are initialized in the order they are declared, so the old state is read before
    // the body changes the variable. The flag is kept beside the value so that a variable that was
    // set but empty is restored as empty and not removed.
    ScopedVariable(const char* name, const char* value) : m_name(name), m_saved(qgetenv(name)), m_was(qEnvironmentVariableIsSet(name)) {
        value ? qputenv(name, value) : qunsetenv(name);
    }
    // A copy would restore the variable a second time, at the end of its own scope.
    ScopedVariable(const ScopedVariable&) = delete;
    ~ScopedVariable() { m_was ? qputenv(m_name, m_saved) : qunsetenv(m_name); }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    QByteArray m_saved;
    bool m_was;
};

TEST(SystemTranslationService, TranslatesUnderAUserLocaleThatIsNotGenerated) {
    // en_US.UTF-8 is not generated on this machine (only C.UTF-8 is).
    for (const char* variable : {"LANG", "LC_ALL"}) {
        // LC_ALL overrides LANG, so it is removed first, or a value from the environment would
        // hide the LANG being tried. In the LC_ALL round both objects handle the same variable:
        // the inner one ends first and removes it again, then the outer one puts the original
        // back.
        ScopedVariable allCategories("LC_ALL", nullptr);
        ScopedVariable locale(variable, "en_US.UTF-8");
        EXPECT_EQ(awaitTask(SystemTranslationService().translate("eng-spa", "The house is big.", {})),
                  "La casa es grande.")
            << variable;
    }
}

// Apertium that answers with the file "output" beside it, whatever it is given.
class CannedApertium {
public:
    // The script member is already built when the body runs, so its folder is there to take the
    // output file.
    explicit CannedApertium(const QString& output) {
        QFile file(m_program.filePath("output"));
        if (file.open(QIODevice::WriteOnly))
            file.write(output.toUtf8());
    }
    QString translate(const QString& text) {
        return awaitTask(SystemTranslationService(m_program.path()).translate("eng-spa", text, {}));
    }

private:
    ScriptedProgram m_program{"cat \"${0%/*}/output\"\n"};
};

TEST(SystemTranslationService, NothingTranslatedIsAFailure) {
    // What Apertium's pipeline does when one of its stages aborts: no output, and exit code 0.
    ScriptedProgram aborted("cat >/dev/null; echo 'terminate called after throwing an instance of "
                            "std::runtime_error' >&2\n");
    try {
        awaitTask(SystemTranslationService(aborted.path()).translate("eng-spa", "The house is big.", {}));
        FAIL() << "an empty translation passed for one";
    } catch (const DescribedError& error) {
        // Exit code 0 does not make an empty answer a success when the source has text. What the
        // program wrote to standard error follows after a blank line.
        EXPECT_EQ(error.description(), "System Translation returned no text.\n\nterminate called after "
                                       "throwing an instance of std::runtime_error");
    }
    // Output made only of line breaks counts as no text too.
    EXPECT_THROW(CannedApertium("\n\n").translate("The house is big."), DescribedError);
    // Nothing in, nothing out.
    EXPECT_EQ(CannedApertium("").translate("\n \n"), "");
}

// The source paragraph sets how long a run of spaces may be. If it has a double space, three
// spaces shrink to two and two stay, even on another of its lines; if it has only single ones, two
// shrink to one. Indents follow the matching source line, so 3 and 4 spaces go back to 2 and 3.
// Output with a different number of lines is left as it is.
TEST(SystemTranslationService, MendsTheSpacesApertiumLeaves) {
    const struct {
        const char* what;
        QString source, apertium, shown;
    } cases[] = {
        {"a dropped first word", "The house is big.\n\nWe go to the sea.", "La casa es grande.\n\n Vamos al mar.",
         "La casa es grande.\n\nVamos al mar."},
        {"a dropped inner word", "In the afternoon he did come back.", "Por la tarde  volvió.",
         "Por la tarde volvió."},
        {"runs as long as the source paragraph's stay", "For years.  He kept it.\nShe did come.",
         "Para años.   Lo mantuvo.\nElla  vino.", "Para años.  Lo mantuvo.\nElla  vino."},
        {"the run of another paragraph does not count", "For years.  He kept it.\n\nShe did come.",
         "Para años.   Lo mantuvo.\n\nElla  vino.", "Para años.  Lo mantuvo.\n\nElla vino."},
        {"the source's indent stays", "  We go.\n   He did come.", "   Vamos.\n    Vino.", "  Vamos.\n   Vino."},
        {"trailing spaces, tabs and blank lines stay", "The dog.  \n \n\tThe  cat.", "El perro.  \n \n\tEl  gato.",
         "El perro.  \n \n\tEl  gato."},
        {"lines that do not pair up stay", "One.\nTwo.", " Uno.  Dos.", " Uno.  Dos."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CannedApertium(c.apertium).translate(c.source), c.shown) << c.what;
}

TEST(SystemTranslationService, StopKillsTheRunningTranslation) {
    // With exec the sleep takes over the script's own process, so killing that process leaves no
    // child running.
    ScriptedProgram hangs("exec sleep 30\n");
    std::stop_source stop;
    // The service is a temporary that ends with this statement, before the task is awaited, so the
    // task must not need it afterwards.
    QCoro::Task<QString> translating =
        SystemTranslationService(hangs.path()).translate("eng-spa", "The house is big.", stop.get_token());
    stop.request_stop();
    // A stop gives an empty string and no exception. The limit of 10 seconds is well under the
    // script's 30, so waiting for the sleep to finish by itself would not pass.
    EXPECT_EQ(awaitTask(std::move(translating), std::chrono::seconds(10)), QString());
}

} // namespace
