#pragma once

// The sink the region benchmarks write the engine's output into: it measures the area the written pieces
// bound and lets every curve go.

#include "orrery/kernel/Curve.h"
#include "orrery/kernel/Sinks.h"

class AreaSink : public CStorage
{
public:
    long NewShape() override { return RC_SUCCESS; }
    long NewPath(int) override { return RC_SUCCESS; }
    long AcceptCurve(CCurve* curve, int64_t) override
    {
        curve->UpdateAreaIntegral(m_dTwice, nullptr);
        delete curve;
        return RC_SUCCESS;
    }
    long WrapUpPath() override { return RC_SUCCESS; }
    long WrapUpShape(int64_t, int, int) override { return RC_SUCCESS; }
    double Area() const { return m_dTwice / 2.0; }

private:
    double m_dTwice = 0.0;
};
