// The printer vastprint prints on, set up in the sandbox root as the
// spooler's installer leaves it: the driver folder with the model's data
// files and the deliverables linked beside them, the printer's entry in
// system/printers.ini, and the driver's first initialisation.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "document.h"

#include "win32.h"

namespace vastprint {

// The printer a run prints on: the default model, or for --collate its
// collation variant, which collates copies in the driver. Each is a printer
// of its own with a driver folder of its own, so that runs with and without
// --collate at the same time each load their own model.
struct PrinterSetup {
    const char16_t* name;
    const char* section; // of printers.ini
    const char* driverFolder;
    const char* model; // the build's model folder
    const char* description;
};
constexpr PrinterSetup kDefaultPrinter = {u"Vast X8050", "[Printer Vast X8050]",
                                          "C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3",
                                          "TQ-X8050", "TQ-X8050"};
constexpr PrinterSetup kCollatingPrinter = {
    u"Vast X8050 Collation", "[Printer Vast X8050 Collation]",
    "C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3\\collation", "variants/collation",
    "TQ-X8050 with driver collation"};

// The build tree vastprint runs from (its bin/ folder's parent).
std::filesystem::path BuildDir();

// The printer and its driver folder, made on first use and kept; the
// model's data files are brought up to date on every run (from a variant of
// the model when one is named), and the printer's entry follows the port.
// Other runs may print in the same root at the same time: every file is
// replaced whole, and only when it changes.
bool EnsurePrinter(const PrinterSetup& printer, const std::string& port, std::string* error);

// A printer the driver has not initialised yet (it has no printer id) gets
// DrvPrinterEvent(PRINTER_EVENT_INITIALIZE) as the spooler sends it to a
// printer it creates: its id, stored data and forms.
void InitializeOnFirstUse(const PrinterSetup& printer);

// The papers of a fixed size the printer's driver offers, in its order, as
// an application asks for them (DeviceCapabilitiesW: DC_PAPERNAMES with
// DC_PAPERS); empty when the driver does not answer.
std::vector<Paper> PrinterPapers(const PrinterSetup& printer);

} // namespace vastprint
