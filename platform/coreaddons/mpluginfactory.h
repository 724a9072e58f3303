#pragma once
// The root object of a plug-in that makes objects of its classes on request.
//
// A plug-in derives a factory from this class, registers its classes in the constructor and names
// the factory its plug-in root object:
//
//     class MyFilterFactory : public MPluginFactory
//     {
//         Q_OBJECT
//         Q_PLUGIN_METADATA(IID MPluginFactory_iid FILE "myfilter.json")
//     public:
//         MyFilterFactory() { registerPlugin<MyFilter>(); }
//     };
//
// An application then makes the object from the plug-in's metadata with instantiatePlugin<T>().
#include "mcoreaddons_export.h"
#include "mpluginmetadata.h"

#include <QObject>
#include <QScopedPointer>
#include <QVariantList>

#include <type_traits>

class QWidget;
class MPluginFactoryPrivate;

#define MPluginFactory_iid "wv.mirev.MPluginFactory"

class MCOREADDONS_EXPORT MPluginFactory : public QObject
{
    Q_OBJECT
public:
    enum ResultErrorReason {
        NO_PLUGIN_ERROR = 0,
        // The file could not be loaded as a plug-in.
        INVALID_PLUGIN,
        // The plug-in's root object is no MPluginFactory.
        INVALID_FACTORY,
        // The factory made no object of the asked class.
        INVALID_MPLUGINFACTORY_INSTANTIATION,
    };

    template<typename T>
    struct Result
    {
        T *plugin = nullptr;
        // For the user, translated.
        QString errorString;
        // For the log, untranslated.
        QString errorText;
        ResultErrorReason errorReason = NO_PLUGIN_ERROR;

        explicit operator bool() const { return plugin != nullptr; }
    };

    MPluginFactory();
    ~MPluginFactory() override;

    // Loads the plug-in file of `data` and returns its factory, which the plug-in loader owns.
    static Result<MPluginFactory> loadFactory(const MPluginMetaData &data);

    // A new object of class T (or of a registered class derived from it) from the plug-in of
    // `data`; the caller owns it. Every failure is also logged.
    template<typename T>
    static Result<T> instantiatePlugin(const MPluginMetaData &data, QObject *parent = nullptr,
                                       const QVariantList &args = {})
    {
        Result<T> result;
        const Result<MPluginFactory> factory = loadFactory(data);
        if (!factory) {
            result.errorString = factory.errorString;
            result.errorText = factory.errorText;
            result.errorReason = factory.errorReason;
            return result;
        }
        result.plugin = factory.plugin->create<T>(parent, args);
        if (!result.plugin) {
            reportInstantiationFailure(T::staticMetaObject.className(), data, &result.errorString, &result.errorText);
            result.errorReason = INVALID_MPLUGINFACTORY_INSTANTIATION;
        }
        return result;
    }

    // A new object of class T, or null when the factory has no class of that kind.
    template<typename T>
    T *create(QObject *parent = nullptr, const QVariantList &args = {})
    {
        return create<T>(nullptr, parent, args);
    }
    template<typename T>
    T *create(QWidget *parentWidget, QObject *parent, const QVariantList &args = {})
    {
        QObject *object = create(T::staticMetaObject.className(), parentWidget, parent, args);
        T *typed = qobject_cast<T *>(object);
        // An override may hand back an object of another class: nobody else would delete it.
        if (object && !typed) {
            delete object;
        }
        return typed;
    }

    // The metadata the factory was loaded from; loadFactory sets it.
    MPluginMetaData metaData() const;
    void setMetaData(const MPluginMetaData &metaData);

    using CreateInstanceFunction = QObject *(*)(QWidget *parentWidget, QObject *parent, const MPluginMetaData &data,
                                                const QVariantList &args);

protected:
    // Registers Impl, made with the first of these constructors it has:
    // (QWidget *parentWidget, QObject *parent, const MPluginMetaData &, const QVariantList &),
    // (QObject *parent, const MPluginMetaData &, const QVariantList &),
    // (QObject *parent, const MPluginMetaData &), (QObject *parent, const QVariantList &),
    // (QObject *parent).
    template<class Impl>
    void registerPlugin()
    {
        registerPlugin(&Impl::staticMetaObject, &createInstance<Impl>);
    }
    void registerPlugin(const QMetaObject *metaObject, CreateInstanceFunction function);

    // The first registered class that is or derives from the class named `iface`; any class when
    // `iface` is null. Null when none is registered.
    virtual QObject *create(const char *iface, QWidget *parentWidget, QObject *parent, const QVariantList &args);

private:
    template<class Impl>
    static QObject *createInstance(QWidget *parentWidget, QObject *parent, const MPluginMetaData &data,
                                   const QVariantList &args)
    {
        if constexpr (std::is_constructible_v<Impl, QWidget *, QObject *, const MPluginMetaData &,
                                              const QVariantList &>) {
            return new Impl(parentWidget, parent, data, args);
        } else if constexpr (std::is_constructible_v<Impl, QObject *, const MPluginMetaData &, const QVariantList &>) {
            return new Impl(parent, data, args);
        } else if constexpr (std::is_constructible_v<Impl, QObject *, const MPluginMetaData &>) {
            return new Impl(parent, data);
        } else if constexpr (std::is_constructible_v<Impl, QObject *, const QVariantList &>) {
            return new Impl(parent, args);
        } else {
            static_assert(std::is_constructible_v<Impl, QObject *>, "no constructor MPluginFactory can call");
            return new Impl(parent);
        }
    }

    static void reportInstantiationFailure(const char *className, const MPluginMetaData &data, QString *errorString,
                                           QString *errorText);

    QScopedPointer<MPluginFactoryPrivate> d;
};
