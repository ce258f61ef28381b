// SPDX-License-Identifier: MIT
#include "DesktopBeeper.h"
#include "DevicePort.h"
#include "FileSystem.h"
#include "HeapPolicy.h"
#include "ProcessStarter.h"
#include "QtMessageBox.h"
#include "StartupPlan.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The real outside services: the only place that builds them.
class RealServices final : public OutsideServices
{
public:
    MainWindowServices services() override { return { &m_port, &m_beeper, &m_messages, &m_starter, &m_files }; }

private:
    DesktopBeeper m_beeper;
    QtMessageBox m_messages;
    ProcessStarter m_starter;
    LocalFileSystem m_files;
    DevicePort m_port;
};

} // namespace

int main(int argc, char *argv[])
{
    HeapPolicy::returnLargeBlocks();
    const int status = StartupPlan::run(argc, argv, [] { return std::make_unique<RealServices>(); });
    // A beeper's player held inside the sound library by a server that does not answer may still run
    // there: exit() would run the libraries' finalizers and the static destructors under it. What the
    // program owns is closed by now but for the standard streams, which are flushed.
    if (DesktopBeeper::playerLeft()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
