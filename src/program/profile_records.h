// The profiling configuration of a program, in the form that the compiler reads. The program owns it.
#pragma once

#include <list>
#include <span>
#include <string>
#include <vector>

#include "program/formats/compiler_abi.h"

namespace QUARN {

class CProfileRecords {
public:
    CProfileRecords() = default;
    CProfileRecords(const CProfileRecords&) = delete;
    CProfileRecords& operator=(const CProfileRecords&) = delete;

    // Keeps a copy of the record's kernel name.
    void Add(KernelProfileRecord record) {
        if (record.kernelName) record.kernelName = m_names.emplace_back(record.kernelName).c_str();
        m_records.push_back(record);
    }

    std::span<const KernelProfileRecord> All() const { return m_records; }

    const KernelProfileRecord* FindKernelRecord(std::string_view kernelName) const {
        for (const KernelProfileRecord& record : m_records) {
            if (record.kernelName && record.kernelName == kernelName) return &record;
        }
        return nullptr;
    }

private:
    std::vector<KernelProfileRecord> m_records;
    std::list<std::string> m_names;
};

}  // namespace QUARN
