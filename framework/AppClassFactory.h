#pragma once
// What a product's wizard creates through its class factory: the project object and the
// descriptor that writes a project's summary through a summary writer.
#include "framework/XMLStorage.h"

#include <memory>
#include <string>

namespace orvex {

class ISummaryWriter {
public:
    virtual ~ISummaryWriter() = default;
    virtual void AddTitle(const std::string& text) = 0;
    virtual void AddLine(const std::string& text) = 0;
};

class TBaseProjectDescriptor {
public:
    virtual ~TBaseProjectDescriptor() = default;
    virtual void Describe(const TXMLStorage& project, ISummaryWriter& writer) = 0;
};

class TBaseAppClassFactory {
public:
    virtual ~TBaseAppClassFactory() = default;
    virtual std::unique_ptr<TXMLStorage> CreateProject() const = 0;
    virtual std::unique_ptr<TBaseProjectDescriptor> CreateProjectDescriptor() const = 0;
    // The project's completeness test (a loaded file that misses its essentials is broken).
    virtual bool IsProjectComplete(const TXMLStorage&) const { return true; }
};

} // namespace orvex
