#pragma once
// The migration product's class factories and the summary of a migration project.
#include "framework/AppClassFactory.h"

namespace orvex {

class TMigrateProjectDescriptor : public TBaseProjectDescriptor {
public:
    // Connection type, source database, destination, the copied tables with their modes and
    // key fields, and the SQL log file; only for migration projects.
    void Describe(const TXMLStorage& project, ISummaryWriter& writer) override;
};

class TMigrateClassFactory : public TBaseAppClassFactory {
public:
    std::unique_ptr<TXMLStorage> CreateProject() const override;
    std::unique_ptr<TBaseProjectDescriptor> CreateProjectDescriptor() const override;
    bool IsProjectComplete(const TXMLStorage& project) const override;
};

class TMSMigrateClassFactory : public TMigrateClassFactory {
public:
    std::unique_ptr<TXMLStorage> CreateProject() const override;
};

} // namespace orvex
