package com.corvane.tarvodata.auth;

// Credential provider the unified store's bridge calls: keys per provider name, the last
// (provider, path, user) it was asked for, and a provider that throws.
public class ExternalAuthorizationProviderUtils {
  public static volatile String lastCall = "";
  public static volatile int calls = 0;

  public static String getCredentials(String provider, String path, String user) {
    lastCall = provider + "|" + path + "|" + user;
    calls++;
    switch (provider) {
      case "keys": return "JAK:JSK";
      case "wrong": return "JAK:not-the-secret";
      case "throws": throw new IllegalStateException("provider failed");
      default: return null;
    }
  }
}
